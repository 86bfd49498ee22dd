// Writes the udev rule file that the Debian package installs, from the same rule the driver
// installer's script writes, so that the two can never differ.
//   kelvo_udev_rule_file OUTPUT
#include "installer/UdevScripts.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvo_udev_rule_file OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << kelvo::installer::kUdevRule << '\n'; // as the install script's printf '%s\n' writes it
    out.close();
    if (!out) {
        std::cerr << "kelvo_udev_rule_file: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
