/*
 * Turns one saved bitmap into an upload: the ini settings and the image header become eight
 * values, and those become either a one-line batch file or a POSIX script plus a direct argument
 * list. planUpload decides everything from UploadInputs without touching the disk. uploadRFID
 * gathers those inputs from the host (settings, the absolute bitmap name, whether the tool
 * exists), then writes the file atomically and starts it. On the batch path each value goes
 * through programQuoted or argvQuoted first and the whole line through cmdEscaped last, because
 * cmdEscaped must see the quotes the earlier step wrote.
 */
#include "items/UploadHook.h"

#include "base/AtomicFile.h"

#include <span>
#include <system_error>

namespace kelvo {
namespace {

// A missing key gives the fallback. Otherwise one pair of matching outer quotes is stripped, so
// 'abc' gives abc. The text is kept as it is when it is valid UTF-8; else it is converted through
// ansi.toUtf8 when that is set, else through textToUtf8.
std::string settingValue(const IniFile& ini, const char* key, const std::string& fallback, const AnsiText& ansi) {
    const std::optional<std::string> raw = ini.get(kRfidIniSection, key);
    if (!raw) return fallback; // missing key: the default; present but empty: empty
    std::string value = *raw;
    // The size check keeps a lone quote character from counting as both its own ends.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    if (isValidUtf8(value)) return value;
    return ansi.toUtf8 ? ansi.toUtf8(value) : textToUtf8(value);
}

// Without a NUL, find gives npos and substr(0, npos) keeps the whole string.
std::string cutAtNul(const std::string& value) { return value.substr(0, value.find('\0')); }

} // namespace

RfidSettings readRfidSettings(const IniFile& ini, const AnsiText& ansi) {
    const RfidSettings defaults;
    RfidSettings s;
    s.exe = settingValue(ini, "exe", defaults.exe, ansi);
    s.user = settingValue(ini, "user", defaults.user, ansi);
    s.password = settingValue(ini, "password", defaults.password, ansi);
    return s;
}

std::optional<std::filesystem::path> findRfidIni(const platform::AppFolders& folders) {
    // The executable's folder is tried first, so a file there wins over one in the config folder;
    // an empty folder entry is skipped.
    for (const auto& folder : {folders.executable, folders.config}) {
        if (folder.empty()) continue;
        const auto candidate = folder / kRfidIniName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::string uploadToolPath(std::string_view programFolder, std::string_view exe, UploadStyle style) {
    if (style == UploadStyle::WindowsBatch) {
        // ExtractFilePath(Application.ExeName) + exe: the folder with its trailing backslash.
        std::string path(programFolder);
        // "C:\App" and "tool.exe" give "C:\App\tool.exe"; "C:\App\" gets no second backslash; an
        // empty folder gives the bare exe name.
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        return path + std::string(exe);
    }
    return pathToUtf8(platform::pathFromUtf8(programFolder) / platform::pathFromUtf8(exe));
}

UploadValues uploadValues(std::string_view toolPath, const RfidSettings& settings, std::string_view bitmapName,
                          const TImageData& image, CodePage scannerPage) {
    // The order must match UploadValues: batchLine treats index 0 as the program, and planUpload
    // passes indexes 1 to 7 as arguments.
    return UploadValues{std::string(toolPath),     settings.user,         settings.password,
                        std::string(bitmapName),   image.dajRfidStr(scannerPage), image.dajDataStr(),
                        image.dajCzestotliwoscMHz(), image.dajZakresStr()};
}

std::string batchSafePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // The unsigned value lets UTF-8 bytes from 0x80 up pass unchanged, while bytes below 0x20
        // and 0x7F become '_'. For example "50%x" gives "50%%x".
        const auto u = static_cast<unsigned char>(c);
        if (c == '%') out += "%%";
        else if (c == '"' || u < 0x20 || u == 0x7F) out += '_';
        else out += c;
    }
    return out;
}

std::string argvQuoted(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : value) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled, and one more makes
        // the quote a character of the value.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        // The held backslashes are flushed before CR or LF becomes '_', so they stay single there.
        if (c == '\r' || c == '\n') c = '_';
        out += c;
    }
    out.append(backslashes * 2, '\\'); // before the closing quote
    out += '"';
    return out;
}

std::string programQuoted(std::string_view path) {
    path = path.substr(0, path.find('\0'));
    std::string out = "\"";
    // No escapes are written, since the program name is read up to the next quote.
    for (const char c : path) out += (c == '"' || c == '\r' || c == '\n') ? '_' : c;
    out += '"';
    return out;
}

// Every '"' toggles the state, escaped ones too, as cmd counts them. For "a\"&b" the \" leaves cmd
// outside quotes, so the output is "a\"^&b". The extra quarter in reserve is only a capacity hint.
std::string cmdEscaped(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 4);
    bool quoted = false;
    for (const char c : line) {
        switch (c) {
        case '"': quoted = !quoted; break;
        case '%': out += '%'; break; // %% reads back as one %, quoted or not
        case '&': case '|': case '<': case '>': case '^': case '(': case ')':
            if (!quoted) out += '^';
            break;
        default: break;
        }
        out += c;
    }
    return out;
}

std::string batchLine(const UploadValues& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += i == 0 ? programQuoted(values[i]) : argvQuoted(values[i]);
        // The trailing space after the last value matches the documented line.
        line += ' '; // one space after every closing quote, the last one included
    }
    return cmdEscaped(line);
}

std::string batchFileText(const UploadValues& values) { return batchLine(values) + "\r\n"; }

std::string shellQuote(std::string_view value) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes: it's becomes 'it'\''s', which closes the
    // quotes, adds an escaped quote and reopens them.
    for (const char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string shellScriptText(const UploadValues& values) {
    std::string text = "#!/bin/sh\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ' ';
        // The NUL cut comes first, because shellQuote keeps every byte.
        text += shellQuote(cutAtNul(values[i]));
    }
    text += '\n';
    return text;
}

std::filesystem::path uploadFileName(const std::filesystem::path& bitmap, UploadStyle style) {
    std::filesystem::path name = bitmap;
    // "scan.bmp" gives "scan.bat" or "scan.sh"; a name without an extension gets one appended.
    name.replace_extension(style == UploadStyle::WindowsBatch ? ".bat" : ".sh");
    return name;
}

UploadPlan planUpload(const UploadInputs& in) {
    UploadPlan plan;
    plan.style = in.style;
    const TImageData empty;
    // Without an image, a default-constructed one supplies the RFID, date, frequency and range
    // texts.
    const TImageData& image = in.image ? *in.image : empty;
    const std::string tool = uploadToolPath(pathToUtf8(in.programFolder), in.settings.exe, in.style);
    const UploadValues values = uploadValues(tool, in.settings, pathToUtf8(in.bitmap), image, in.scannerPage);
    // A missing tool only adds the message; the file is still planned, written and started.
    if (!in.toolExists) plan.message = std::string(kMissingToolMessage) + in.settings.exe;
    plan.file = uploadFileName(in.bitmap, in.style);
    if (in.style == UploadStyle::WindowsBatch) {
        const std::string text = batchFileText(values);
        plan.bytes = in.batchText.fromUtf8 ? in.batchText.fromUtf8(text) : encodeFromUtf8(text);
    } else {
        plan.bytes = shellScriptText(values);
        plan.program = platform::pathFromUtf8(cutAtNul(tool));
        // Index 0 is the tool itself, so exactly seven arguments follow.
        for (std::size_t i = 1; i < values.size(); ++i) plan.arguments.push_back(cutAtNul(values[i]));
    }
    return plan;
}

UploadPlan uploadRFID(const std::filesystem::path& bitmapFile, const TImageData& image, const UploadHost& host) {
    // 1. The settings, read afresh for every image (an unreadable file gives the defaults).
    RfidSettings settings;
    // When no ini is found or it fails to load, the defaults stand.
    if (const auto ini = findRfidIni(host.folders))
        if (const auto parsed = IniFile::load(*ini)) settings = readRfidSettings(*parsed, host.ansi);

    // 2., 3. The texts, and whether the tool is there (a file, not a folder).
    UploadInputs in;
    in.programFolder = host.folders.executable;
    in.settings = settings;
    // The tool gets the bitmap's absolute name: it does not run in the folder a relative name
    // was meant from.
    std::error_code absoluteError;
    in.bitmap = std::filesystem::absolute(bitmapFile, absoluteError);
    // When the name cannot be made absolute, it is kept as given.
    if (absoluteError) in.bitmap = bitmapFile;
    in.image = &image;
    in.style = host.style;
    in.scannerPage = host.scannerPage;
    in.batchText = host.batchText;
    {
        // The same inputs planUpload uses give the same path, so the existence check matches the
        // tool named in the plan.
        const std::string tool = uploadToolPath(pathToUtf8(host.folders.executable), settings.exe, host.style);
        std::error_code ec;
        const auto toolPath = platform::pathFromUtf8(tool);
        in.toolExists = std::filesystem::exists(toolPath, ec) && !std::filesystem::is_directory(toolPath, ec);
    }
    UploadPlan plan = planUpload(in);
    // The message box is shown before the file is written, so the hook waits until it is closed.
    if (plan.message && host.showMessage) host.showMessage(*plan.message);

    // 4. The file beside the bitmap; a failure throws to the caller.
    const auto* data = reinterpret_cast<const std::uint8_t*>(plan.bytes.data());
    // When the write throws, nothing is started.
    writeFileAtomically(plan.file, std::span<const std::uint8_t>(data, plan.bytes.size()));
    if (plan.style == UploadStyle::PosixScript) {
        std::error_code ec; // the script is a record; being runnable by hand is a convenience
        // The add option keeps the existing bits, and any error lands in ec and is ignored.
        std::filesystem::permissions(plan.file,
                                     std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, ec);
    }

    // 5. Started, not waited for; a refusal is ignored.
    if (host.starter) {
        // Both start results are discarded on purpose.
        if (plan.style == UploadStyle::WindowsBatch) (void)host.starter->shellOpen(plan.file);
        else (void)host.starter->startDetached(plan.program, plan.arguments);
    }
    return plan;
}

} // namespace kelvo
