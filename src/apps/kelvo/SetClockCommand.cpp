/*
 * Sets the scanner's clock to a given time, or to the local time when none is given. The time is
 * parsed and checked before the scanner is opened, so a bad TIME is a usage error and no
 * transmission starts.
 */
#include "Commands.h"
#include "ScannerAccess.h"

#include <cstdio>
#include <ctime>

namespace kelvo::cli {
namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int month, int year) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 days in a leap year: 2000 is one (divisible by 400), while 2100 is not
    // (divisible by 100 only).
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

const char* monthName(int month) {
    static constexpr const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    return names[month - 1];
}

ClockTime parseTime(const std::string& text) {
    ClockTime t;
    char sep = 0;
    int consumed = 0;
    // %n records how many characters were read. Comparing it with the length rejects text after
    // the minutes, such as seconds or a stray character. The separator may be a space or 'T'.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &t.year, &t.month, &t.day, &sep, &t.hour, &t.minute,
                    &consumed) != 6 ||
        (sep != ' ' && sep != 'T') || static_cast<std::size_t>(consumed) != text.size())
        throw UsageError("\"" + text + "\" is not a time of the form YYYY-MM-DD HH:MM");
    // Each part is checked against its own range, and the message names that range. The scanner
    // counts years from 2000 in one byte.
    const std::string head = "\"" + text + "\" is not a time the scanner can keep: ";
    if (t.year < 2000 || t.year > 2255) throw UsageError(head + "the year must be 2000 to 2255");
    if (t.month < 1 || t.month > 12) throw UsageError(head + "the month must be 1 to 12");
    if (t.day < 1 || t.day > daysIn(t.month, t.year))
        throw UsageError(head + "there is no such day: " + monthName(t.month) + " " + std::to_string(t.year) +
                         " has days 1 to " + std::to_string(daysIn(t.month, t.year)));
    if (t.hour < 0 || t.hour > 23) throw UsageError(head + "the hour must be 0 to 23");
    if (t.minute < 0 || t.minute > 59) throw UsageError(head + "the minute must be 0 to 59");
    return t;
}

ClockTime now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // struct tm counts years from 1900 and months from 0, hence the offsets.
    return ClockTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace

int runSetClock(const Options& options, std::ostream& out, std::ostream&) {
    if (options.arguments.size() > 1) throw UsageError("set-clock takes one TIME");
    // The local time is taken before the scanner opens, so the time spent connecting is not
    // counted. The output shows only the minutes.
    const ClockTime time = options.arguments.empty() ? now() : parseTime(options.arguments[0]);
    ScannerAccess access(options);
    Transmission tx(access.device());
    tx->ustawDateCzas(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute);
    out << "Scanner clock set to " << text << '\n';
    return kExitOk;
}

} // namespace kelvo::cli
