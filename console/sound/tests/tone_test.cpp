#include "console/sound/tone.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

#include "console/base/fatal.h"
#include "console/core/console.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/fatal_code.h"

namespace tavex {
namespace {

using namespace std::chrono_literals;

// Virtual time: SleepFor advances it at once. While held, the engine's sleeps block without
// advancing, so the test can act (and sleep) while a tone is known to be sounding.
class FakeClock : public ToneClock {
 public:
  Duration Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void SleepFor(Duration d) override {
    std::unique_lock lock(mutex_);
    const bool test_thread = std::this_thread::get_id() == test_thread_;
    if (test_thread) ++test_thread_sleeps_;
    released_.wait(lock, [&] { return test_thread || !held_; });
    now_ += d;
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  int TestThreadSleeps() {
    std::lock_guard lock(mutex_);
    return test_thread_sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  Duration now_{};
  bool held_ = false;
  int test_thread_sleeps_ = 0;
  const std::thread::id test_thread_ = std::this_thread::get_id();
};

struct SpeakerEvent {
  int frequency;  // -1 for Off
  double seconds;
};

class RecordingSpeaker : public Speaker {
 public:
  explicit RecordingSpeaker(FakeClock& clock) : clock_(clock) {}
  void Sound(int frequency) override { Record(frequency); }
  void Off() override { Record(-1); }
  std::vector<SpeakerEvent> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Record(int frequency) {
    const double seconds = std::chrono::duration<double>(clock_.Now()).count();
    std::lock_guard lock(mutex_);
    events_.push_back({frequency, seconds});
  }
  FakeClock& clock_;
  std::mutex mutex_;
  std::vector<SpeakerEvent> events_;
};

void ExpectIllegalFunctionCall(int frequency, double duration) {
  EXPECT_EQ(testing::FatalCodeOf([&] { TonePeriods(frequency, duration); }), 5)
      << frequency << " Hz, " << duration << " ticks";
}

constexpr double kPeriod = 2048.0 / 1193180.0;

struct PeriodCase {
  int frequency;
  double duration;
  std::uint32_t periods;
};

void PrintTo(const PeriodCase& c, std::ostream* out) {
  *out << c.frequency << " Hz for " << c.duration << " ticks";
}

class TonePeriodCount : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(TonePeriodCount, FromDurationInTicks) {
  const PeriodCase& c = GetParam();
  EXPECT_EQ(TonePeriods(c.frequency, c.duration), c.periods)
      << c.frequency << " Hz, " << c.duration << " ticks";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TonePeriodCount,
    ::testing::Values(PeriodCase{500, 2, 66},  // 44 units
                      PeriodCase{0, 2, 66},    // silent tone
                      PeriodCase{37, 1, 33}, PeriodCase{32767, 1, 33},
                      PeriodCase{500, 0.25, 9},       // 5.5 units round to 6
                      PeriodCase{500, 0.75, 24},      // 16.5 units round to 16
                      PeriodCase{500, 0.02, 0},       // no units: nothing sounds
                      PeriodCase{20, 0.02, 0},        // ... and the frequency is not looked at
                      PeriodCase{500, 65535, 65535},  // units and periods capped
                      PeriodCase{500, 65534.5, 65535}));

TEST(ToneErrors, BadFrequencyOrDuration) {
  for (const int frequency : {1, 20, 36, -1, -500, 32768}) ExpectIllegalFunctionCall(frequency, 2);
  for (const double duration :
       {-1.0, -0.01, 65535.5, 65536.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
    ExpectIllegalFunctionCall(500, duration);
  }
}

class ToneEngineTest : public ::testing::Test {
 protected:
  FakeClock clock;
  RecordingSpeaker speaker{clock};
};

TEST_F(ToneEngineTest, PlaysInTheBackgroundForItsLength) {
  ToneEngine engine(speaker, clock);
  engine.Tone(500, 2);
  EXPECT_EQ(clock.TestThreadSleeps(), 0);  // returned at once
  engine.WaitUntilIdle();
  const auto events = speaker.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frequency, 500);
  EXPECT_EQ(events[1].frequency, -1);
  EXPECT_NEAR(events[1].seconds - events[0].seconds, 66 * kPeriod, 1e-6);
  EXPECT_NEAR(66 * kPeriod, 0.113, 0.001);
  EXPECT_FALSE(engine.Running());
}

TEST_F(ToneEngineTest, NextToneWaitsUntilLastPeriod) {
  ToneEngine engine(speaker, clock);
  clock.Hold();
  engine.Tone(500, 2);
  engine.Tone(600, 2);
  EXPECT_GT(clock.TestThreadSleeps(), 0);
  clock.Release();
  engine.WaitUntilIdle();
  const auto events = speaker.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].frequency, 500);
  EXPECT_EQ(events[1].frequency, 600);
  EXPECT_EQ(events[2].frequency, -1);
  EXPECT_GE(events[1].seconds - events[0].seconds, 65 * kPeriod);
  EXPECT_GE(events[2].seconds - events[0].seconds, 132 * kPeriod - 1e-6);
}

TEST_F(ToneEngineTest, DurationZeroSilencesAtOnce) {
  ToneEngine engine(speaker, clock);
  clock.Hold();
  engine.Tone(500, 100);
  for (int i = 0; i < 1000 && speaker.Events().empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(speaker.Events().size(), 1u);
  engine.Tone(500, 0);
  EXPECT_FALSE(engine.Running());
  const auto events = speaker.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].frequency, -1);
  clock.Release();
}

TEST_F(ToneEngineTest, NothingQueuedForBadArguments) {
  ToneEngine engine(speaker, clock);
  EXPECT_THROW(engine.Tone(20, 2), ProgramEnd);
  EXPECT_THROW(engine.Tone(500, -1), ProgramEnd);
  engine.Tone(500, 0.01);
  EXPECT_FALSE(engine.Running());
  EXPECT_TRUE(speaker.Events().empty());
}

// The wait for an earlier tone comes before the frequency is looked at, so a bad frequency
// is reported only when the tone before it has (almost) sounded.
TEST_F(ToneEngineTest, BadFrequencyIsFoundAfterWaitingForTheEarlierTone) {
  ToneEngine engine(speaker, clock);
  clock.Hold();
  engine.Tone(500, 2);
  EXPECT_THROW(engine.Tone(20, 2), ProgramEnd);
  EXPECT_GT(clock.TestThreadSleeps(), 0);
  clock.Release();
  engine.WaitUntilIdle();
  EXPECT_EQ(speaker.Events().size(), 2u);  // only the first tone sounded
}

// The terminal bell, timed on the tone clock.
class TimedBellTerminal : public testing::FakeTerminal {
 public:
  explicit TimedBellTerminal(FakeClock& clock) : clock_(clock) {}
  void Bell() override {
    FakeTerminal::Bell();
    bell_seconds = std::chrono::duration<double>(clock_.Now()).count();
  }
  double bell_seconds = -1;

 private:
  FakeClock& clock_;
};

TEST_F(ToneEngineTest, BeepSoundsOnlyWhenTheToneHasEnded) {
  testing::BasicConsoleFixture<TimedBellTerminal> f(clock);
  TimedBellTerminal& terminal = f.terminal;
  {
    ToneEngine engine(speaker, clock);
    TheConsole().tones = &engine;
    Tone(500, 2);
    EXPECT_EQ(clock.TestThreadSleeps(), 0);
    Beep();
    TheConsole().tones = nullptr;
  }
  EXPECT_EQ(terminal.bells, 1);
  const auto events = speaker.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_GE(terminal.bell_seconds, events[1].seconds);
  EXPECT_NEAR(terminal.bell_seconds, 66 * kPeriod, 1e-6);
}

}  // namespace
}  // namespace tavex
