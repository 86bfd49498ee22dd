// kelvo_soak: hundreds of image and cine runs against the simulated scanner, each with one
// fault at a random point, and what each left checked. Exit status 1 on any lost or damaged
// file or failed check.
//
//   kelvo_soak [--seed S] [--runs N] [--only RUN] [--out DIR] [--markdown] [--keep] [--verbose]
#include "Soak.h"

#include <iostream>
#include <random>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: kelvo_soak [--seed S] [--runs N] [--only RUN] [--out DIR] [--markdown] [--keep] [--verbose]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kelvo::soak;
    SoakOptions options;
    options.seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    bool markdown = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--seed") options.seed = std::stoull(value());
            else if (a == "--runs") options.runs = std::stoi(value());
            else if (a == "--only") options.only = std::stoi(value());
            else if (a == "--out") options.out = value();
            else if (a == "--markdown") markdown = true;
            else if (a == "--keep") options.keep = true;
            else if (a == "--verbose") options.verbose = true;
            else return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << "kelvo_soak: " << e.what() << '\n';
        return usage();
    }
    if (options.only && options.runs <= *options.only) options.runs = *options.only + 1;
    try {
        const Tally tally = runSoak(options, std::cerr);
        printFigures(tally, std::cerr);
        if (markdown) printMarkdown(tally, std::cout);
        return tally.lost() == 0 && tally.corrupt() == 0 && tally.failures.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "kelvo_soak: " << e.what() << '\n';
        return 1;
    }
}
