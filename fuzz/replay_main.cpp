// Replays inputs through a fuzz target without libFuzzer, so the targets build with any
// compiler and the seed corpora run as ordinary programs: every file named on the command
// line, every file in every directory named there (sorted, not recursive), or standard
// input when nothing is named. Exit code 0 when every input ran.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::vector<char>& bytes) {
    // A heap copy of exactly the input's size, so a read past its end is a real overread
    // (and caught under AddressSanitizer), as with libFuzzer.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    (void)LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

bool run_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << path.string() << "\n";
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    run(bytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        const std::vector<char> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        run(bytes);
        std::cout << "ran 1 input from standard input\n";
        return 0;
    }
    std::size_t ran = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file(error)) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (run_file(file))
                    ++ran;
                else
                    ok = false;
            }
        } else {
            if (run_file(path))
                ++ran;
            else
                ok = false;
        }
    }
    std::cout << "ran " << ran << " inputs\n";
    return ok ? 0 : 1;
}
