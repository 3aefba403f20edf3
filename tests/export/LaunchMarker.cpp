// A stand-in program for launcher tests: writes how it was started (argv[0], the working
// folder, the argument count) to the file named by ESTAMPOR_LAUNCH_MARKER, atomically.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* marker = std::getenv("ESTAMPOR_LAUNCH_MARKER");
    if (marker == nullptr) {
        return 2;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return 3;
    }
    const std::string partial = std::string(marker) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        return 4;
    }
    std::fprintf(out, "%s\n%s\n%d\n", argv[0], cwd, argc);
    if (std::fclose(out) != 0) {
        return 5;
    }
    return std::rename(partial.c_str(), marker) == 0 ? 0 : 6;
}
