/*
 * Turns the cine run's callbacks into text on the error stream: status strings, messages, the
 * choice of cines and each cine's result. On a terminal it keeps one progress line that is redrawn
 * in place with a carriage return and erase-to-end-of-line. That line shows the cines done, the
 * videos made, the current frame and an estimate of the time left. Any other text first clears the
 * line, then is printed, then the line is redrawn. Without a terminal each finished cine gets its
 * own line. finish leaves the cursor on a clean line.
 */
#include "CinesHost.h"

#include "Commands.h"
#include "SelectList.h"
#include "TerminalText.h"
#include "base/AtomicFile.h"
#include "cine/VideoEncoder.h"
#include "workflow/Messages.h"

#include <cstdio>

namespace kelvo::cli {
namespace {

constexpr int kBarWidth = 20;
constexpr int kFrameBarWidth = 12;

// done is capped at total, and a total of 0 shows a full bar. E.g. done 3, total 8, width 20:
// 3*20/8 = 7 '#' and 13 '.'.
std::string bar(int done, int total, int width) {
    const int filled = total > 0 ? std::min(done, total) * width / total : width;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

// Rounds to the nearest second and prints m:ss, e.g. 125600 ms rounds to 126 s and shows as 2:06.
std::string minutesSeconds(Millis t) {
    const auto s = t.count() / 1000 + (t.count() % 1000 >= 500 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

// "Frame: k/n" as the frame export sends it.
std::optional<std::pair<int, int>> frameOf(const std::string& p_str) {
    // %n records how far the scan got, so the whole string has to match: "Frame: 3/10x" is not a
    // frame.
    int k = 0, n = 0, used = 0;
    if (std::sscanf(p_str.c_str(), "Frame: %d/%d%n", &k, &n, &used) != 2 ||
        static_cast<std::size_t>(used) != p_str.size())
        return std::nullopt;
    return std::make_pair(k, n);
}

} // namespace

// Checks a failed download first, then a missing video record, then the video's outcome. Made
// gives "written", and an outcome outside the switch gives an empty string.
std::string whyNoVideo(const CineItem& item) {
    switch (item.download.outcome) {
    case CineDownload::Outcome::NoReply: return "no answer from the scanner";
    case CineDownload::Outcome::Broken: return "interrupted while it was arriving";
    case CineDownload::Outcome::Complete:
    case CineDownload::Outcome::ShortReply: break;
    }
    if (!item.video) return "not stored";
    const CineVideo& v = *item.video;
    switch (v.outcome) {
    case CineVideo::Outcome::Made: return "written";
    case CineVideo::Outcome::Broken:
        // The denominator is rawFrames - 1, floored at 0.
        return "interrupted after " + std::to_string(v.frames.written) + " of " +
               std::to_string(std::max(v.frames.rawFrames - 1, 0)) + " frames";
    case CineVideo::Outcome::RangeRefused: return "no depth range";
    case CineVideo::Outcome::WidthRefused: return "frame width " + std::to_string(v.width) + " refused";
    case CineVideo::Outcome::NoFrames: return "no frames";
    case CineVideo::Outcome::EncoderFailed:
        if (v.encoder && v.encoder->outcome == EncoderRun::Outcome::Missing) return "no encoder";
        if (v.encoder && v.encoder->outcome == EncoderRun::Outcome::NotStarted) return "the encoder did not start";
        return "the encoder failed";
    }
    return {};
}

CinesHost::CinesHost(std::ostream& err, const Clock& clock, bool terminal,
                     std::optional<std::set<std::int64_t>> numbers)
    : err_(err), clock_(clock), terminal_(terminal), numbers_(std::move(numbers)) {}

// "Frame: k/n" updates only the frame part of the bar. A string starting "Cine " marks the next
// cine. Anything else is printed as a line of its own.
void CinesHost::status(const std::string& p_str) {
    if (p_str == messages::kFinish) return; // the summary line says how the run ended
    if (const auto frame = frameOf(p_str)) {
        frame_ = frame;
        if (terminal_) drawBar();
        return;
    }
    if (!p_str.starts_with("Cine ")) {
        line(p_str); // a warning of the transfer object
        return;
    }
    status_ = terminalText(p_str);
    frame_.reset();
    // The position after the increment indexes ticks_. The first status whose position is ticked
    // sets firstStart_, which is the base of the time-left estimate.
    const auto position = static_cast<std::size_t>(++position_);
    if (!firstStart_ && position < ticks_.size() && ticks_[position]) firstStart_ = clock_.now();
    if (terminal_) drawBar();
}

void CinesHost::message(const std::string& text) {
    line(forTerminal(text));
}

// With no selection every catalogue entry is ticked; otherwise ticksFor marks the listed numbers.
// ticked_ is the count the bar uses as its total.
std::optional<std::vector<bool>> CinesHost::select(std::span<const std::unique_ptr<TImageData>> entries) {
    ticks_ = numbers_ ? ticksFor(*numbers_, entries) : std::vector<bool>(entries.size(), true);
    ticked_ = 0;
    for (bool t : ticks_)
        ticked_ += t ? 1 : 0;
    return ticks_;
}

// A cine counts as done whether or not it got a video. On a terminal a made video shows only in
// the bar's count; without a terminal it gets a line with its path.
void CinesHost::cineDone(std::int32_t, const TImageData& entry, const CineItem& result) {
    ++done_;
    frame_.reset();
    const std::string name = videoFileName(entry);
    if (result.made()) {
        ++made_;
        if (!terminal_) line(status_ + ": " + pathToUtf8(result.video->video));
    } else {
        failures_.push_back(name + " (" + whyNoVideo(result) + ")");
        line(status_ + ": " + name + " not written: " + whyNoVideo(result));
    }
    if (terminal_) drawBar();
}

void CinesHost::drawBar() {
    std::string text = "\r" + status_ + " " + bar(done_, ticked_, kBarWidth) + " " + std::to_string(made_) + "/" +
                       std::to_string(ticked_) + (ticked_ == 1 ? " video" : " videos");
    if (frame_) {
        // The frame total is n - 1 (at least 1), and k is shown as k + 1, so "Frame: 0/255" shows
        // as frame 1/254.
        const int total = std::max(frame_->second - 1, 1);
        text += ", frame " + std::to_string(frame_->first + 1) + "/" + std::to_string(total) + " " +
                bar(frame_->first + 1, total, kFrameBarWidth);
    }
    // Time left is the mean time per finished cine, measured from the start of the first ticked
    // one, times the cines still to do. E.g. 2 done in 4:00 with 5 ticked gives 2:00 each and
    // about 6:00 left.
    if (firstStart_ && done_ > 0 && done_ < ticked_) {
        const Millis perCine = (clock_.now() - *firstStart_) / done_;
        text += ", about " + minutesSeconds(perCine * (ticked_ - done_)) + " left";
    }
    err_ << text << "\x1b[K" << std::flush;
    barDrawn_ = true;
}

void CinesHost::clearBar() {
    if (!barDrawn_) return;
    err_ << "\r\x1b[K";
    barDrawn_ = false;
}

// Clears the bar, prints the text, then redraws the bar if one was shown, so the bar always stays
// below the printed lines.
void CinesHost::line(const std::string& text) {
    const bool redraw = barDrawn_;
    clearBar();
    err_ << terminalLines(text) << '\n' << std::flush;
    if (redraw) drawBar();
}

void CinesHost::finish() {
    clearBar();
    err_ << std::flush;
}

} // namespace kelvo::cli
