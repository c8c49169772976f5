#include "bsf/CoreThread.h"
#include "bsf/Module.h"

#include <catch2/catch.hpp>

#include <future>
#include <vector>

TEST_CASE("The core thread runs commands in order once they are submitted", "[bsf][corethread]") {
    bs::CoreThread::startUp();
    std::vector<int> ran;

    bs::gCoreThread().queueCommand([&] { ran.push_back(1); });
    bs::gCoreThread().queueCommand([&] { ran.push_back(2); });
    bs::gCoreThread().submitAll(true);
    CHECK(ran == std::vector<int>{1, 2});

    // Internal commands need no submit, but queue behind what was submitted
    std::promise<void> internal;
    bs::gCoreThread().queueCommand([&] { ran.push_back(3); });
    bs::gCoreThread().queueCommand([&] { internal.set_value(); }, bs::CTQF_InternalQueue);
    internal.get_future().wait();
    CHECK(ran == std::vector<int>{1, 2});
    bs::gCoreThread().submitAll(true);
    CHECK(ran == std::vector<int>{1, 2, 3});

    // Never submitted: dropped at shutdown
    bs::gCoreThread().queueCommand([&] { ran.push_back(4); });
    bs::CoreThread::shutDown();
    CHECK(ran == std::vector<int>{1, 2, 3});
}

TEST_CASE("A module runs once at a time", "[bsf][module]") {
    CHECK_FALSE(bs::CoreThread::isStarted());
    CHECK_THROWS_AS(bs::CoreThread::instance(), std::logic_error);
    CHECK_THROWS_AS(bs::CoreThread::shutDown(), std::logic_error);

    bs::CoreThread::startUp();
    CHECK_THROWS_AS(bs::CoreThread::startUp(), std::logic_error);
    bs::CoreThread::shutDown();
}
