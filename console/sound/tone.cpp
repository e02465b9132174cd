#include "console/sound/tone.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "console/base/fatal.h"

namespace tavex {

namespace {

constexpr double kTicksToUnits = 22.0;
constexpr std::uint32_t kMaxCount = 65535;
constexpr int kLowestFrequency = 37;
constexpr int kHighestFrequency = 32767;

// The engine looks at Stop and quit at least this often while a long tone sounds.
constexpr ToneClock::Duration kLongestSleep = std::chrono::milliseconds(10);

ToneClock::Duration PeriodsToDuration(std::uint64_t periods) {
  return std::chrono::duration_cast<ToneClock::Duration>(
      std::chrono::duration<double>(static_cast<double>(periods) * kFastPeriodSeconds));
}

const ToneClock::Duration kOnePeriod = PeriodsToDuration(1);

// Duration checks come first: a duration that is 0 or rounds to no units settles the call
// before the frequency is looked at.
std::uint32_t ToneUnits(double duration_ticks) {
  if (std::isnan(duration_ticks) || duration_ticks < 0) FatalError(ErrorCode::kIllegalFunctionCall);
  // nearbyint rounds ties to even in the default rounding mode.
  if (std::nearbyint(duration_ticks) > kMaxCount) FatalError(ErrorCode::kIllegalFunctionCall);
  const double units = std::nearbyint(duration_ticks * kTicksToUnits);
  return static_cast<std::uint32_t>(std::min(units, static_cast<double>(kMaxCount)));
}

void CheckFrequency(int frequency) {
  if (frequency == 0) return;
  if (frequency < kLowestFrequency || frequency > kHighestFrequency)
    FatalError(ErrorCode::kIllegalFunctionCall);
}

std::uint32_t PeriodsOf(std::uint32_t units) {
  return std::min(units + units / 2, kMaxCount);
}

}  // namespace

std::uint32_t TonePeriods(int frequency, double duration_ticks) {
  const std::uint32_t units = ToneUnits(duration_ticks);
  if (units == 0) return 0;
  CheckFrequency(frequency);
  return PeriodsOf(units);
}

ToneClock::Duration SteadyToneClock::Now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyToneClock::SleepFor(Duration d) {
  std::this_thread::sleep_for(d);
}

ToneEngine::ToneEngine(Speaker& speaker, ToneClock& clock) : speaker_(speaker), clock_(clock) {}

ToneEngine::~ToneEngine() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (sounding_) speaker_.Off();
}

void ToneEngine::Tone(int frequency, double duration_ticks) {
  if (duration_ticks == 0) {
    Stop();
    return;
  }
  const std::uint32_t units = ToneUnits(duration_ticks);
  if (units == 0) return;

  std::unique_lock lock(mutex_);
  // Waits while what is already queued has more than one period left to sound; only then
  // is the frequency looked at.
  while (Busy()) {
    const ToneClock::Duration left = busy_until_ - clock_.Now();
    if (left <= kOnePeriod) break;
    lock.unlock();
    clock_.SleepFor(left - kOnePeriod);
    lock.lock();
  }
  CheckFrequency(frequency);
  // The thread starts with the first tone: most runs sound none, and a thread costs a
  // program's start-up about as much as drawing its first screen.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      FatalError(ErrorCode::kOutOfMemory);
    }
  }
  const std::uint32_t periods = PeriodsOf(units);
  const ToneClock::Duration now = clock_.Now();
  busy_until_ = std::max(busy_until_, now) + PeriodsToDuration(periods);
  queue_.push_back(Queued{frequency, periods});
  lock.unlock();
  changed_.notify_all();
}

bool ToneEngine::Running() {
  std::lock_guard lock(mutex_);
  return Busy();
}

void ToneEngine::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !Busy(); });
}

void ToneEngine::Stop() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    if (sounding_) speaker_.Off();
    sounding_ = false;
    busy_until_ = clock_.Now();
    ++generation_;
  }
  changed_.notify_all();
}

void ToneEngine::Run() {
  std::unique_lock lock(mutex_);
  // Consecutive tones are timed from where the previous one ended, not from when the
  // engine got round to them, so a queue plays for exactly its total length.
  ToneClock::Duration end{};
  while (!quit_) {
    if (queue_.empty()) {
      if (sounding_) {
        speaker_.Off();
        sounding_ = false;
        changed_.notify_all();
      }
      changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      continue;
    }
    const Queued tone = queue_.front();
    queue_.pop_front();
    const ToneClock::Duration now = clock_.Now();
    const ToneClock::Duration start = sounding_ ? std::min(end, now) : now;
    end = start + PeriodsToDuration(tone.periods);
    speaker_.Sound(tone.frequency);
    sounding_ = true;
    const std::uint64_t generation = generation_;
    for (;;) {
      const ToneClock::Duration left = end - clock_.Now();
      if (left <= ToneClock::Duration::zero()) break;
      lock.unlock();
      clock_.SleepFor(std::min(left, kLongestSleep));
      lock.lock();
      if (quit_ || generation != generation_) break;
    }
  }
}

// A tone abandoned by Stop may still be timed out by the engine; it no longer counts.
bool ToneEngine::Busy() const {
  return sounding_ || !queue_.empty();
}

}  // namespace tavex
