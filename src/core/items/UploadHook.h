#pragma once
// The upload hook: hands a saved bitmap and its image's RFID number, date,
// frequency and depth range to the external upload tool named in "RFID.ini".
//
// Split in two. The pure part turns the settings and the image header into the eight values
// and those into the exact text of the file beside the bitmap and the process to start
// (planUpload). The small part (uploadRFID) reads "RFID.ini", writes that file atomically and
// starts the process through a platform::ProcessStarter, which tests replace.
//
//   Windows        "<bitmap>.bat": one line, eight double-quoted values each followed by one
//                  space, CR LF, no byte-order mark; the shell "open"s it (ShellExecuteW).
//   Linux, macOS   "<bitmap>.sh": the same eight values as a POSIX shell script (UTF-8, LF,
//                  each value single-quoted) for the record; the tool is started directly with
//                  the other seven values as separate arguments. No shell sees a value.
//
// Values on the batch line reach the tool as they are: the RFID number comes from the scanner and
// "exe", "user" and "password" from the settings file, and none of them may change the command
// that runs. The line passes two parsers, and each value is written for both:
//   - the tool's own argument parsing (the C runtime's rules, as CommandLineToArgvW applies
//     them): inside the value's double quotes a '"' is written \" and backslashes before a '"'
//     or before the closing quote are doubled. (A doubled "" is no use here: CommandLineToArgvW
//     reads it as a quote that also ends the quoted stretch, so a blank after it splits the
//     value.) The tool's path, the program's name, is read up to the next quote without
//     escapes: it stands in its quotes as it is ('"', which no Windows path holds, as '_').
//   - cmd.exe, which runs the batch file: every % is written %%, which a batch file reads back as
//     one % without expanding anything (inside quotes too); each '"' toggles cmd's quoted state,
//     and where a \" leaves cmd outside a quoted stretch, & | < > ^ ( ) carry a caret, so that
//     they stay plain characters.
// A line break cannot stand in a one-line batch file (cmd drops every CR and ends the line at a
// LF): CR and LF become '_'. A value is cut at a NUL byte, which no command line can hold.
// cmd.exe reads a batch file in the console's code page, the OEM code page of the system (not
// the ANSI one): the file is written in it, so that letters beyond ASCII arrive as they are
// (a character the code page has no byte for becomes '?').
#include "base/IniFile.h"
#include "items/CodePage.h"
#include "items/TImageData.h"
#include "platform/Paths.h"
#include "platform/ProcessStarter.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

inline constexpr const char* kRfidIniName = "RFID.ini";
inline constexpr const char* kRfidIniSection = "dane";
inline constexpr const char* kMissingToolMessage = "Brak pliku:"; // directly followed by "exe"

// Section "dane" of "RFID.ini". A key that is missing takes its default; a key present with an
// empty value gives an empty text.
struct RfidSettings {
    std::string exe = "KVEP_API_cmd.exe";
    std::string user = "usg";
    std::string password = "Kfo47#";
};

// Values as UTF-8: a value that is valid UTF-8 is taken as it is (a file saved as UTF-8),
// anything else is decoded through `ansi` (a file saved in the ANSI code page). A value in
// double quotes loses them, as GetPrivateProfileString reads it.
RfidSettings readRfidSettings(const IniFile& ini, const AnsiText& ansi);

// Where "RFID.ini" is: next to the executable, else in the per-user config folder. Nothing when
// neither holds it (the hook is off).
std::optional<std::filesystem::path> findRfidIni(const platform::AppFolders& folders);

enum class UploadStyle { WindowsBatch, PosixScript };
#ifdef _WIN32
inline constexpr UploadStyle kNativeUploadStyle = UploadStyle::WindowsBatch;
#else
inline constexpr UploadStyle kNativeUploadStyle = UploadStyle::PosixScript;
#endif

// The eight values, in the documented order: tool, user, password, bitmap, RFID, date, frequency,
// depth range. All UTF-8.
using UploadValues = std::array<std::string, 8>;

// The tool's full name. Windows: the program's folder, a backslash (unless the folder already
// ends with one), then "exe", joined as text. POSIX: folder / exe (an absolute "exe" is taken as
// it is, which is how an installed program names a tool elsewhere).
std::string uploadToolPath(std::string_view programFolder, std::string_view exe, UploadStyle style);

// The date, frequency, depth-range and RFID texts of the image (RFID bytes up to the first NUL,
// decoded through `scannerPage`).
UploadValues uploadValues(std::string_view toolPath, const RfidSettings& settings, std::string_view bitmapName,
                          const TImageData& image, CodePage scannerPage = kDefaultCodePage);

// One value as the C runtime's argument parsing reads it back: in double quotes, a '"' inside
// written \", backslashes before a '"' or before the closing quote doubled; CR and LF become '_',
// and the value ends at a NUL byte.
std::string argvQuoted(std::string_view value);
// The program's name (the tool's path), which a command line's reader takes up to the next
// quote, with no escapes: in double quotes as it is, a '"' (which no Windows path holds), CR and
// LF as '_'; it ends at a NUL byte.
std::string programQuoted(std::string_view path);
// A batch line as cmd.exe passes it on unchanged: % doubled; outside the stretches its double
// quotes enclose (counted as cmd counts them, every '"' a toggle), & | < > ^ ( ) get a caret.
std::string cmdEscaped(std::string_view line);

// A path for the encoder's batch line: '%' is doubled, which a batch file reads back as one '%'
// without expanding anything, so the path still names its file; '"' and control bytes (which no
// Windows path holds) become '_'.
std::string batchSafePath(std::string_view path);

// The documented line: "\"%s\" \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" " filled with the
// values, the tool's path through programQuoted, the others through argvQuoted, the whole through
// cmdEscaped. Without the line end.
std::string batchLine(const UploadValues& values);
// The batch file's text: the line and CR LF (UTF-8; AnsiText::fromUtf8 makes its bytes).
std::string batchFileText(const UploadValues& values);

// One value in single quotes for a POSIX shell: a ' inside becomes '\''.
std::string shellQuote(std::string_view value);
// "#!/bin/sh" and one line with the eight values quoted, LF line ends.
std::string shellScriptText(const UploadValues& values);

// The file beside the bitmap: its extension replaced by ".bat" (Windows) or ".sh".
std::filesystem::path uploadFileName(const std::filesystem::path& bitmap, UploadStyle style);

// Everything the hook does for one image, decided before anything is done.
struct UploadPlan {
    UploadStyle style = kNativeUploadStyle;
    std::optional<std::string> message;    // "Brak pliku:" + exe when the tool is missing
    std::filesystem::path file;            // the batch file or script beside the bitmap
    std::string bytes;                     // its exact content
    // POSIX: the tool and its seven arguments (user .. depth range; values cut at a NUL byte,
    // which no argv entry can hold). Windows: empty; the shell opens `file`.
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

struct UploadInputs {
    std::filesystem::path programFolder;
    RfidSettings settings;
    std::filesystem::path bitmap;
    const TImageData* image = nullptr;
    bool toolExists = false;
    UploadStyle style = kNativeUploadStyle;
    CodePage scannerPage = kDefaultCodePage;
    AnsiText batchText = AnsiText::forCodePage(kDefaultCodePage); // the batch file's bytes
};

UploadPlan planUpload(const UploadInputs& in);

// What the hook needs from its host.
struct UploadHost {
    platform::AppFolders folders;                       // the program's folder, the config folder
    platform::ProcessStarter* starter = nullptr;        // nothing is started without one
    std::function<void(const std::string&)> showMessage; // a modal message box; returns once closed
    AnsiText ansi = AnsiText::forCodePage(CodePage::SystemAnsi); // how an ANSI "RFID.ini" reads
    AnsiText batchText = AnsiText::forBatchFiles();             // the batch file's bytes
    CodePage scannerPage = kDefaultCodePage;
    UploadStyle style = kNativeUploadStyle;
};

// uploadRFID: reads "RFID.ini" afresh (defaults when it cannot be read), makes the bitmap's name
// absolute (a relative one is taken from the current folder), shows
// "Brak pliku:" + exe when the tool is missing (and goes on), writes the file beside the bitmap
// (replacing one of that name) and starts it, not waiting. A file that cannot be written
// throws std::runtime_error to the caller (the bitmap stays saved); a start the system refuses
// is ignored. On POSIX the script is made executable where possible. Returns what it did.
UploadPlan uploadRFID(const std::filesystem::path& bitmapFile, const TImageData& image, const UploadHost& host);

} // namespace kelvo
