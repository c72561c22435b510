// The MQTT queue file: what waits for its acknowledgement, in order, a full queue, a damaged file.
#include "publish/message_queue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/harness.h"

namespace kav::testing {
namespace {

QueuedMessage message(int number) {
    return {"plant/scale/records", "{\"id\": " + std::to_string(number) + "}"};
}

std::vector<QueuedMessage> contents(const MessageQueue& queue) {
    std::vector<QueuedMessage> all;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        all.push_back(queue.at(i));
    }
    return all;
}

TEST(MessageQueue, WhatIsNotAcknowledgedOutlivesTheToolInOrder) {
    ScratchDir scratch;
    const auto file = scratch.path() / "queue.txt";
    {
        MessageQueue queue(file, 100);
        for (int number = 1; number <= 5; ++number) {
            EXPECT_EQ(queue.push(message(number)), 0u);
        }
        queue.pop(2);
    }
    MessageQueue again(file, 100);
    EXPECT_EQ(contents(again), (std::vector{message(3), message(4), message(5)}));
    again.push(message(6));
    again.pop(1);
    EXPECT_EQ(again.takeProblem(), "");
    MessageQueue third(file, 100);
    EXPECT_EQ(contents(third), (std::vector{message(4), message(5), message(6)}));
}

TEST(MessageQueue, AFullQueueDropsTheOldestAndSaysSo) {
    ScratchDir scratch;
    const auto file = scratch.path() / "queue.txt";
    {
        MessageQueue queue(file, 3);
        std::size_t dropped = 0;
        for (int number = 1; number <= 5; ++number) {
            dropped += queue.push(message(number));
        }
        EXPECT_EQ(dropped, 2u);
        EXPECT_EQ(contents(queue), (std::vector{message(3), message(4), message(5)}));
    }
    // A smaller capacity in the next run keeps the newest.
    MessageQueue smaller(file, 2);
    EXPECT_EQ(contents(smaller), (std::vector{message(4), message(5)}));
    EXPECT_NE(smaller.takeProblem().find("1 oldest messages dropped"), std::string::npos);
}

// What a tool that stopped in the middle of a write, or a stranger's file, leaves behind.
TEST(MessageQueue, ADamagedFileNeverSendsHalfAMessage) {
    ScratchDir scratch;
    const std::string file = scratch.file("queue.txt");
    const std::string header = "00000000000000000021\n";
    struct Case {
        std::string text;
        std::vector<QueuedMessage> kept;
        const char* problem;
    };
    const Case cases[] = {
        {header + "a\t{\"id\": 1}\na\t{\"id\": 2", {{"a", "{\"id\": 1}"}}, "incomplete last"},
        {header + "a\t{\"id\": 1}\nno tab here\nb\t[]\n",
         {{"a", "{\"id\": 1}"}, {"b", "[]"}},
         "no message"},
        {"not a queue\n", {}, "damaged"},
        {"00000000000000009999\na\tb\n", {}, "damaged"},
    };
    for (const Case& test : cases) {
        std::filesystem::remove(file + ".bad");
        writeFile(file, test.text);
        MessageQueue queue(file, 100);
        EXPECT_EQ(contents(queue), test.kept) << test.text;
        EXPECT_NE(queue.takeProblem().find(test.problem), std::string::npos) << test.text;
        // The damaged file is kept for a person to look at; a sound one is taken over.
        EXPECT_EQ(std::filesystem::exists(file + ".bad"), std::string(test.problem) == "damaged")
            << test.text;
    }
}

TEST(MessageQueue, AcknowledgedLinesLeaveTheFile) {
    ScratchDir scratch;
    const auto file = scratch.path() / "queue.txt";
    MessageQueue queue(file, 1000);
    const QueuedMessage large{"t", std::string(10000, 'x')};
    for (int i = 0; i < 300; ++i) {
        queue.push(large);
    }
    queue.push(message(1));
    queue.pop(300);
    EXPECT_LT(std::filesystem::file_size(file), 1000u);
    MessageQueue again(file, 1000);
    EXPECT_EQ(contents(again), (std::vector{message(1)}));
}

}  // namespace
}  // namespace kav::testing
