#pragma once
// The system's services with the message boxes answered by the test instead of a person.

#include "platform/Services.h"

#include <utility>

namespace estampor::fakes {

inline platform::Services ServicesWithBoxes(platform::ShowBox boxes) {
    platform::Services services = platform::SystemServices();
    services.MessageBoxes = std::move(boxes);
    return services;
}

// Boxes go to `*hook` while it is set (a test may set it after the window exists), else to the
// real boxes.
inline platform::Services ServicesWithBoxHook(const platform::ShowBox* hook) {
    return ServicesWithBoxes([hook](const platform::BoxRecord& box) {
        return *hook ? (*hook)(box) : platform::ShowSystemBox(box);
    });
}

} // namespace estampor::fakes
