// tavex-envelope --show: the envelope as a picture in a terminal that answers that it can show
// one, by the kitty graphics protocol or by sixel.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/envelope_drawing.h"

namespace tavex {

enum class PictureProtocol { kNone, kKitty, kSixel };

// The kitty graphics query, then the primary device attributes request, which every terminal
// answers: the end of the answers is known.
std::string PictureQuery();

// What the answers so far say; nothing while the device attributes have not come.
std::optional<PictureProtocol> ProtocolOfReplies(std::string_view replies);

// The picture in either protocol, ready to write to the terminal.
std::string KittyPicture(const std::string& png);
std::string SixelPicture(const GreyImage& image);

// Asks the terminal on in/out (raw mode while asking, put back after), waits for the answer up
// to timeout and shows the picture the way it can. kNone when it can't (nothing is shown).
PictureProtocol ShowPicture(int in, int out, const std::string& png, const GreyImage& image,
                            std::chrono::milliseconds timeout);

}  // namespace tavex
