/*
 * Sums and prints a soak's Tally. Its four totals add up each fault kind's KindTally. printFigures
 * writes a plain-text summary with one line per kind, and printMarkdown writes a one-line summary
 * followed by a Markdown table that lists each kind's most frequent user texts.
 */
#include "SoakReport.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace kelvo::soak {
namespace {

// Adds up the KindTally field chosen by f across all kinds; a tally with no kinds gives 0.
template <typename F>
int sum(const Tally& t, F f) {
    int n = 0;
    for (const auto& [kind, k] : t.kinds) n += f(k);
    return n;
}

// The user's texts of a kind, most frequent first, one line each.
std::vector<std::pair<std::string, int>> ranked(const KindTally& k) {
    std::vector<std::pair<std::string, int>> v(k.seen.begin(), k.seen.end());
    // The sort is stable, so texts with equal counts keep the order in which k.seen yields them.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}

// Fits a text into one Markdown table cell: pipes are escaped so they do not split the cell,
// carriage returns are dropped, and line feeds become " / ".
std::string cell(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\r') continue;
        else if (c == '\n') out += " / ";
        else out += c;
    }
    return out;
}

std::string ms(double v) {
    std::ostringstream o;
    // Prints one decimal below 10 and none from 10 up: 3.14 prints "3.1" and 12.6 prints "13".
    o << std::fixed << std::setprecision(v < 10 ? 1 : 0) << v;
    return o.str();
}

} // namespace

int Tally::runs() const { return sum(*this, [](const KindTally& k) { return k.runs; }); }
int Tally::lost() const { return sum(*this, [](const KindTally& k) { return k.lost; }); }
int Tally::corrupt() const { return sum(*this, [](const KindTally& k) { return k.corrupt; }); }
int Tally::filesChecked() const { return sum(*this, [](const KindTally& k) { return k.filesChecked; }); }

void printFigures(const Tally& t, std::ostream& out) {
    out << "seed " << t.seed << " (replay a run with --seed " << t.seed << " --only RUN)\n";
    out << "full disk: " << t.diskFullMethod << "\n";
    out << "runs " << t.runs() << ", files checked " << t.filesChecked() << ", lost " << t.lost() << ", corrupt "
        << t.corrupt() << ", failed checks " << t.failures.size() << ", " << ms(t.realSeconds) << " s\n";
    Millis longestV{0};
    double longestR = 0;
    for (const auto& [kind, k] : t.kinds) {
        out << "  " << std::left << std::setw(18) << faultName(kind) << " runs " << std::setw(4) << k.runs << " fired "
            << std::setw(4) << k.fired << " files " << std::setw(6) << k.filesChecked << " lost " << k.lost
            << " corrupt " << k.corrupt;
        // The end-after-fault figures are left out for full-disk and killed runs; killed runs
        // never record them.
        if (kind != FaultKind::DiskFull && kind != FaultKind::Killed)
            out << "  longest end after the fault " << k.longestVirtual.count() << " ms virtual, "
                << ms(k.longestRealMs) << " ms real";
        if (k.partialsLeftByKill) out << "  .part files left by kills " << k.partialsLeftByKill << " (swept by the next run)";
        if (k.loopsReplacedInPart) out << "  whole loops replaced in part " << k.loopsReplacedInPart;
        out << '\n';
        // The overall maxima cover every kind, including the two whose own figures are not
        // printed.
        longestV = std::max(longestV, k.longestVirtual);
        longestR = std::max(longestR, k.longestRealMs);
    }
    out << "longest time from a fault to the run's end: " << longestV.count() << " ms virtual, " << ms(longestR)
        << " ms real\n";
    for (const auto& f : t.failures) out << "FAILED " << f << '\n';
}

void printMarkdown(const Tally& t, std::ostream& out) {
    out << "Seed " << t.seed << ", " << t.runs() << " runs, " << t.filesChecked() << " files checked, " << t.lost()
        << " lost, " << t.corrupt() << " corrupt, " << t.failures.size() << " failed checks. Full disk: "
        << t.diskFullMethod << ".\n\n";
    out << "| fault | runs (took effect) | what the user was shown (runs) | files checked | lost / corrupt | "
           "longest end after the fault (virtual / real) |\n";
    out << "|---|---|---|---|---|---|\n";
    for (const auto& [kind, k] : t.kinds) {
        std::string shown;
        int listed = 0;
        for (const auto& [text, n] : ranked(k)) {
            // At most six texts per cell, followed by an ellipsis when more remain.
            if (listed == 6) {
                shown += "<br>…";
                break;
            }
            shown += (listed++ ? "<br>" : "") + cell(text) + " (" + std::to_string(n) + ")";
        }
        std::string longest = "—";
        if (kind != FaultKind::DiskFull && kind != FaultKind::Killed)
            longest = std::to_string(k.longestVirtual.count()) + " ms / " + ms(k.longestRealMs) + " ms";
        out << "| " << faultName(kind) << " | " << k.runs << " (" << k.fired << ") | " << shown << " | "
            << k.filesChecked << " | " << k.lost << " / " << k.corrupt << " | " << longest << " |\n";
    }
}

} // namespace kelvo::soak
