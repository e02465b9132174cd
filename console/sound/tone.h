// Tones played in the background while the program goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace tavex {

// Called from the tone engine's own thread (Stop calls Off from the program's thread), one
// call at a time: an implementation must not share unguarded state with the program.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Sound(int frequency) = 0;  // 0: silent tone
  virtual void Off() = 0;
};

// Time as the engine sees it; tests drive a clock of their own.
class ToneClock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~ToneClock() = default;
  virtual Duration Now() = 0;
  virtual void SleepFor(Duration d) = 0;
};

// One fast timer period: 2048 / 1193180 seconds.
inline constexpr double kFastPeriodSeconds = 2048.0 / 1193180.0;

// The real clock.
class SteadyToneClock : public ToneClock {
 public:
  Duration Now() override;
  void SleepFor(Duration d) override;
};

class ToneEngine {
 public:
  ToneEngine(Speaker& speaker, ToneClock& clock);
  ~ToneEngine();
  // Validates (error 5), waits while an earlier tone has more than one period left, queues.
  void Tone(int frequency, double duration_ticks);
  bool Running();
  void WaitUntilIdle();  // Beep waits for this
  void Stop();           // silences at once (EndProgram, Tone with duration 0)
 private:
  struct Queued {
    int frequency;
    std::uint32_t periods;
  };
  void Run();
  bool Busy() const;  // with mutex_ held
  Speaker& speaker_;
  ToneClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  bool sounding_ = false;             // the speaker is on
  std::uint64_t generation_ = 0;      // bumped by Stop, to abandon the tone being timed
  ToneClock::Duration busy_until_{};  // when everything queued will have sounded
  bool quit_ = false;
  std::thread thread_;
};

// Periods for a duration in ticks: 0 when nothing is to sound. Raises error 5 for bad values.
std::uint32_t TonePeriods(int frequency, double duration_ticks);

}  // namespace tavex
