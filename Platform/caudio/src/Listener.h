#pragma once
// Where the audio manager hears from
#include "caudio/cAudio.h"

namespace cAudio::detail {

//! The listener's place and direction, kept for the caller; the flat mixer hears none of it
class Listener : public IListener {
public:
    Listener() {
        Direction.z = -1.f;
        Up.y = 1.f;
    }

    void setPosition(const cVector3& position) override { Position = position; }
    void move(const cVector3& position) override {
        Velocity = {position.x - Position.x, position.y - Position.y, position.z - Position.z};
        Position = position;
    }
    void setDirection(const cVector3& direction) override { Direction = direction; }
    void setUpVector(const cVector3& up) override { Up = up; }
    cVector3 getPosition() const override { return Position; }
    cVector3 getVelocity() const override { return Velocity; }
    cVector3 getDirection() const override { return Direction; }
    cVector3 getUpVector() const override { return Up; }

private:
    cVector3 Position;
    cVector3 Velocity;
    cVector3 Direction;
    cVector3 Up;
};

} // namespace cAudio::detail
