// Whether an open may follow a symbolic link in the last part of the path:
// only one that only reads, and only where the caller allows it (the game's
// planet file, which is only read and may be a link the sysop made).
#pragma once

enum class LastLink { kRefuse, kFollowForReading };
