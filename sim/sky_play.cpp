/*
 * Steps the simulated sky forward and pushes each step's replies, oldest first, into the message
 * path, setting the manual clock to every reply's time before it is accepted.
 */
#include "sim/sky_play.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void playSky(SimulatedSky& sky, double seconds, ManualClock& clock, uint64_t startMs, MessagePath& path, double step)
{
    std::vector<SkyReply> replies;
    for (double t = step; t <= seconds; t += step) {
        replies.clear();
        sky.advance(t, replies);
        for (const SkyReply& r : replies) {
            clock.set(startMs + uint64_t(std::llround(r.time * 1000)));
            ModesMessage mm{};
            uint8_t frame[14] = {};
            // Frames shorter than 14 bytes are zero-padded; longer ones are cut to 14.
            std::memcpy(frame, r.frame.data(), std::min<size_t>(r.frame.size(), sizeof frame));
            path.acceptFrame(frame, &mm);
        }
    }
}
