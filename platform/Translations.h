#pragma once
// Qt's own texts (standard buttons, file and print dialogs) in French, like the program's.

class QCoreApplication;

namespace estampor::platform {

// Loads Qt's French catalogue (qtbase_fr, from Qt's translations folder) into `application`,
// whatever the user's locale: the program speaks French only, and a dialog that mixed "Yes" or
// "Cancel" with French texts would read as broken. Returns false when the catalogue is missing
// (package qt6-translations-l10n); Qt's English texts then stay.
bool InstallFrenchQtTranslations(QCoreApplication& application);

} // namespace estampor::platform
