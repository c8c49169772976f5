#pragma once

namespace Korvanesh {

//! The engine statistics that the data store keeps, by index. Object files know each name as a
//! registered value holding its number.
enum DATAINDEX : int {
    DATAINDEX_TICKTIME = 1,
    DATAINDEX_TICKCOUNT = 2,
    DATAINDEX_FRAMETIME = 3,
    DATAINDEX_FPS = 4,
    DATAINDEX_WIDTH = 5,
    DATAINDEX_HEIGHT = 6,
    DATAINDEX_FRAMETIME_MAX = 7,
    DATAINDEX_FRAMETIME_MIN = 8,
    DATAINDEX_FRAMETIME_AVERAGE = 9,
    DATAINDEX_FPS_MIN = 10,
    DATAINDEX_FPS_MAX = 11,
    DATAINDEX_FPS_AVERAGE = 12
};

} // namespace Korvanesh
