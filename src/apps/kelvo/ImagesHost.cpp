/*
 * Reports an image download on stderr through the host calls the workflow makes. select ticks the
 * rows, either all or the --select numbers, and counts them. status keeps the current status text
 * and notes when the first ticked image starts. imageDone counts written and failed images and
 * reports failures, plus written files when the output is not a terminal. On a terminal, a
 * one-line progress bar with an estimate of the time left is redrawn in place; line() clears it
 * before printing and redraws it after. finish must run after the run, on errors too, so no bar is
 * left on the line.
 */
#include "ImagesHost.h"

#include "Commands.h"
#include "SelectList.h"
#include "TerminalText.h"
#include "base/AtomicFile.h"
#include "workflow/Messages.h"

#include <cstdio>

namespace kelvo::cli {
namespace {

constexpr int kBarWidth = 24;

std::string minutesSeconds(Millis t) {
    // Milliseconds are rounded to the nearest second: 89,500 ms gives 90 s, shown as "1:30".
    const auto s = t.count() / 1000 + (t.count() % 1000 >= 500 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

// The ID is widened before adding 1 so that the largest int32 ID cannot overflow. ID 0 becomes
// "1.bmp".
std::string bitmapName(const TImageData& entry) { return std::to_string(std::int64_t{entry.ID} + 1) + ".bmp"; }

} // namespace

std::string whyNotSaved(const ImageDownload& result) {
    switch (result.outcome) {
    case ImageDownload::Outcome::Saved: return "written";
    case ImageDownload::Outcome::NoReply:
        // With no byte delivered the scanner stayed silent; otherwise the count shows how far the
        // reply got.
        if (result.deliveredBytes == 0) return "no answer from the scanner";
        return "the reply was still arriving when its wait ran out: " + std::to_string(result.deliveredBytes) +
               " of " + std::to_string(kImageBytes) + " bytes";
    case ImageDownload::Outcome::ShortReply:
        return "the reply ended after " + std::to_string(result.deliveredBytes) + " of " + std::to_string(kImageBytes) +
               " bytes";
    }
    // Reached only for a value outside the three listed outcomes.
    return {};
}

ImagesHost::ImagesHost(std::ostream& err, const Clock& clock, bool terminal,
                       std::optional<std::set<std::int64_t>> numbers, std::function<bool()> interrupted)
    : err_(err), clock_(clock), terminal_(terminal), numbers_(std::move(numbers)), interrupted_(std::move(interrupted)) {
}

void ImagesHost::status(const std::string& p_str) {
    if (p_str == messages::kFinish) return; // the summary line says how the run ended
    status_ = terminalText(p_str);
    // One status text per list position, in order: the time left counts from the first
    // ticked one.
    const auto position = static_cast<std::size_t>(++position_);
    // firstStart_ is set once, at the first status whose position is ticked. Skipped rows before
    // it therefore do not lengthen the estimate.
    if (!firstStart_ && position < ticks_.size() && ticks_[position]) firstStart_ = clock_.now();
    if (terminal_) drawBar();
}

void ImagesHost::message(const std::string& text) { line(forTerminal(text)); }

std::optional<std::vector<bool>> ImagesHost::select(std::span<const std::unique_ptr<TImageData>> entries) {
    if (interrupted_ && interrupted_()) return std::nullopt;
    // As the dialog starts: every row ticked.
    ticks_ = numbers_ ? ticksFor(*numbers_, entries) : std::vector<bool>(entries.size(), true);
    ticked_ = 0;
    for (bool t : ticks_) ticked_ += t ? 1 : 0;
    return ticks_;
}

void ImagesHost::imageDone(std::int32_t, const TImageData& entry, const ImageDownload& result) {
    ++done_;
    if (result.saved()) ++written_;
    else failures_.push_back(bitmapName(entry) + " (" + whyNotSaved(result) + ")");
    if (terminal_) {
        if (!result.saved()) line(status_ + ": " + bitmapName(entry) + " not written: " + whyNotSaved(result));
        drawBar();
    } else if (result.saved()) {
        line(status_ + ": " + pathToUtf8(result.file));
    } else {
        line(status_ + ": " + bitmapName(entry) + " not written: " + whyNotSaved(result));
    }
}

void ImagesHost::drawBar() {
    const Millis now = clock_.now();
    // With 5 ticked and 2 done, 2*24/5 = 9 cells are filled. With nothing ticked the bar is shown
    // full, which also avoids dividing by zero.
    const int filled = ticked_ > 0 ? done_ * kBarWidth / ticked_ : kBarWidth;
    std::string bar = "\r" + status_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                      std::to_string(written_) + "/" + std::to_string(ticked_) + " written";
    if (firstStart_ && done_ > 0 && done_ < ticked_) {
        // The average so far is multiplied by the images still to come: 2 done in 60 s makes 30 s
        // each, and 3 left shows "about 1:30 left".
        const Millis perImage = (now - *firstStart_) / done_;
        bar += ", about " + minutesSeconds(perImage * (ticked_ - done_)) + " left";
    }
    // ESC [K erases the rest of the line, so a shorter bar leaves no tail of a longer earlier one.
    err_ << bar << "\x1b[K" << std::flush;
    barDrawn_ = true;
}

void ImagesHost::clearBar() {
    if (!barDrawn_) return;
    err_ << "\r\x1b[K";
    barDrawn_ = false;
}

void ImagesHost::line(const std::string& text) {
    // The bar's state is remembered before clearBar resets it, so the bar comes back only when it
    // was shown.
    const bool redraw = barDrawn_;
    clearBar();
    err_ << terminalLines(text) << '\n' << std::flush;
    if (redraw) drawBar();
}

void ImagesHost::finish() {
    clearBar();
    err_ << std::flush;
}

} // namespace kelvo::cli
