// How long a frame counts as the live weight: the feed serves no older one, the screen dims it.
#pragma once

namespace kav {

// Seconds after its frame that a weight still counts as the live weight.
inline constexpr double liveWeightSeconds = 2.0;

}  // namespace kav
