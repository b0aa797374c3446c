// The driver's arithmetic (the hi/lo split, the clock's pacing) and its clock thread against a
// host in this process, with the host's thread calling the driver while the clock switches:
// the native build also runs this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "clock_thread.h"
#include "com_server.h"
#include "driver_clsid.h"
#include "gateway_driver.h"
#include "os.h"

namespace svx::asio {
namespace {

constexpr double kTwo32 = 4294967296.0;

TEST(SplitSamples, HighHalfOnlyFromTwoToTheThirtySecond) {
  struct Case {
    double value;
    uint32_t hi, lo;
  } cases[] = {{0.0, 0, 0},
               {5.9, 0, 5},
               {kTwo32 - 1.0, 0, 0xFFFFFFFFu},
               {kTwo32, 1, 0},
               {kTwo32 + 5.0, 1, 5},
               {3.0 * kTwo32 + 7.0, 3, 7}};
  for (const Case& c : cases) {
    uint32_t hi = 99, lo = 99;
    SplitSamples(c.value, &hi, &lo);
    EXPECT_EQ(hi, c.hi) << c.value;
    EXPECT_EQ(lo, c.lo) << c.value;
  }
}

TEST(BlockSize, BelowOneOrBeyondTheAddressSpaceIsRefused) {
  EXPECT_FALSE(BlockSizeFits(0));
  EXPECT_FALSE(BlockSizeFits(-1));
  EXPECT_TRUE(BlockSizeFits(1));
  EXPECT_TRUE(BlockSizeFits(1024));
  EXPECT_EQ(BlockSizeFits(0x7FFFFFFF), sizeof(void*) > 4);
}

// ---- Pacing ------------------------------------------------------------------------------------
constexpr int64_t kFreq = 1000000;  // ticks per second: one tick is a microsecond
constexpr double kNominal = 1024.0 / 44100.0;

int64_t Ticks(double seconds) { return static_cast<int64_t>(std::llround(seconds * kFreq)); }

TEST(ClockPacing, FirstPassAppliesNoDriftAndSleepsTheRestOfThePeriod) {
  ClockPacing p;
  double sleep = PassSleep(&p, Ticks(10.0), Ticks(10.002), kFreq, kNominal);
  EXPECT_DOUBLE_EQ(p.drift, 0.0);
  EXPECT_NEAR(sleep, kNominal - 0.002, 1e-9);
  EXPECT_EQ(p.last_start, Ticks(10.0));
}

TEST(ClockPacing, LongPeriodsShortenTheFollowingSleepsAndShortOnesLengthenThem) {
  ClockPacing p;
  PassSleep(&p, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  double t = 1.0 + kNominal + 0.010;  // 10 ms late
  double sleep = PassSleep(&p, Ticks(t), Ticks(t), kFreq, kNominal);
  EXPECT_NEAR(p.drift, -0.010, 2e-6);
  EXPECT_NEAR(sleep, kNominal - 0.001, 2e-6);
  t += kNominal - 0.004;  // 4 ms early
  sleep = PassSleep(&p, Ticks(t), Ticks(t), kFreq, kNominal);
  EXPECT_NEAR(p.drift, -0.006, 2e-6);
  EXPECT_NEAR(sleep, kNominal - 0.0006, 2e-6);
}

TEST(ClockPacing, DriftBeyondOnePeriodIsPulledBackAndNeverPassesFiveSeconds) {
  ClockPacing p;
  PassSleep(&p, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  // A host callback that stalled for 10 s: the catch-up is at most 5 s, and no sleep at all.
  double sleep = PassSleep(&p, Ticks(11.0), Ticks(11.0), kFreq, kNominal);
  EXPECT_DOUBLE_EQ(p.drift, -5.0);
  EXPECT_LT(sleep, 0.001);
  // Two periods that took no time: the drift grows by one period each, less 1 % beyond one.
  ClockPacing q;
  PassSleep(&q, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  PassSleep(&q, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  sleep = PassSleep(&q, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  EXPECT_NEAR(q.drift, 2 * kNominal - 0.01 * kNominal, 1e-9);
  EXPECT_DOUBLE_EQ(sleep, 1.1 * kNominal);  // a single sleep is capped
  for (int i = 0; i < 100000; ++i) PassSleep(&q, Ticks(1.0), Ticks(1.0), kFreq, kNominal);
  EXPECT_DOUBLE_EQ(q.drift, 5.0);
}

TEST(ClockPacing, AShortPeriodCanReachTheNextWholeMillisecondAndKeepsItsDrift) {
  // 256 frames at 48000 Hz: 5.33 ms, of which 1.1 times is still below 6 ms, and the drift
  // that lifts a sleep to 6 ms (6.7 ms) lies beyond one period.
  const double nominal = 256.0 / 48000.0;
  ClockPacing p;
  p.last_start = Ticks(1.0);
  p.drift = 0.008;  // periods have come out short
  int64_t t0 = Ticks(1.0) + Ticks(nominal);
  double sleep = PassSleep(&p, t0, t0, kFreq, nominal);
  EXPECT_NEAR(p.drift, 0.008, 2e-6) << "left alone within 10 ms";
  EXPECT_DOUBLE_EQ(sleep, 0.006);
  p.drift = 0.012;
  PassSleep(&p, t0 + Ticks(nominal), t0 + Ticks(nominal), kFreq, nominal);
  EXPECT_NEAR(p.drift, 0.012 - 0.01 * nominal, 2e-6) << "pulled back beyond 10 ms";
}

TEST(ClockPacing, WithoutACounterEverySleepIsTheNominalPeriod) {
  ClockPacing p;
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(PassSleep(&p, 0, 0, 0, kNominal), kNominal);
    EXPECT_DOUBLE_EQ(p.drift, 0.0);
  }
}

// ---- The driver with a host in this process -----------------------------------------------------
struct Host {
  std::atomic<IAsio*> driver{nullptr};
  std::atomic<int> switches{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::atomic<int> block_ms{0};  // how long each switch takes
  // Called once from a switch, as a host does that stops from its callback; then how long the
  // call took (-1 until it ran).
  std::atomic<AsioError (*)(IAsio*)> call_in_switch{nullptr};
  std::atomic<int64_t> call_ms{-1};
  AsioTime last_time = {};
  int32_t answer_time_info = 1;
};
Host* g_hosts[2];

template <int N>
struct HostCallbacks {
  static void Switch(int32_t, AsioBool) { OnSwitch(nullptr); }
  static AsioTime* SwitchTimeInfo(AsioTime* t, int32_t, AsioBool) {
    OnSwitch(t);
    return t;
  }
  static void RateChanged(AsioSampleRate) {}
  static int32_t Message(int32_t selector, int32_t, void*, double*) {
    return selector == kAsioSupportsTimeInfo ? g_hosts[N]->answer_time_info : 0;
  }
  static void OnSwitch(AsioTime* t) {
    Host* h = g_hosts[N];
    if (h->inside.fetch_add(1) > 0) h->overlap = true;
    if (t) h->last_time = *t;
    AsioSamples pos;
    if (IAsio* d = h->driver.load()) d->getSamplePosition(&pos, nullptr);
    if (int ms = h->block_ms.load()) os::SleepMs(ms);
    int64_t call_ms = -1;
    if (auto call = h->call_in_switch.exchange(nullptr)) {
      uint32_t start = os::MillisecondClock();
      call(h->driver.load());
      call_ms = static_cast<int64_t>(os::MillisecondClock() - start);
    }
    h->inside.fetch_sub(1);
    h->switches.fetch_add(1);
    if (call_ms >= 0) h->call_ms = call_ms;  // after this switch is counted
  }
  static AsioCallbacks table;
};
template <int N>
AsioCallbacks HostCallbacks<N>::table = {Switch, RateChanged, Message, SwitchTimeInfo};

IAsio* NewDriver() {
  void* out = nullptr;
  com::IClassFactory* f = nullptr;
  if (DllGetClassObject(&kDriverClassId, &com::kIidClassFactory, reinterpret_cast<void**>(&f)))
    return nullptr;
  f->CreateInstance(nullptr, &kDriverClassId, &out);
  f->Release();
  return static_cast<IAsio*>(out);
}

bool WaitSwitches(const Host& h, int n) {
  for (int i = 0; i < 5000 && h.switches.load() < n; ++i) os::SleepMs(2);
  return h.switches.load() >= n;
}

class DriverClock : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 2; ++n) {
      g_hosts[n] = &hosts[n];
      hosts[n].driver = NewDriver();
      ASSERT_NE(hosts[n].driver, nullptr);
      hosts[n].driver.load()->init(nullptr);
    }
    ASSERT_EQ(Create(0, 256), kAseOk);
    ASSERT_EQ(Create(1, 256), kAseOk);
  }
  void TearDown() override {
    for (Host& h : hosts) {
      if (IAsio* d = h.driver.load()) d->Release();
    }
    for (int i = 0; i < 1000 && DllCanUnloadNow() != com::kOk; ++i) os::SleepMs(2);
    EXPECT_EQ(DllCanUnloadNow(), com::kOk);
  }
  AsioError Create(int n, int32_t size) {
    AsioCallbacks* cb = n == 0 ? &HostCallbacks<0>::table : &HostCallbacks<1>::table;
    return hosts[n].driver.load()->createBuffers(infos[n], 3, size, cb);
  }
  Host hosts[2];
  AsioBufferInfo infos[2][3] = {{{1, 0, {}}, {1, 3, {}}, {0, 1, {}}},
                                {{1, 1, {}}, {0, 0, {}}, {0, 1, {}}}};
};

TEST_F(DriverClock, HostCallsWhileTwoClocksSwitchAndRestart) {
  IAsio* a = hosts[0].driver;
  IAsio* b = hosts[1].driver;
  ASSERT_EQ(a->start(), kAseOk);
  ASSERT_EQ(b->start(), kAseOk);
  // The host's thread asks and changes things while the clocks run.
  for (int i = 0; i < 40; ++i) {
    AsioSamples pos;
    AsioTimeStamp stamp;
    a->getSamplePosition(&pos, &stamp);
    b->setSampleRate(i % 2 ? 48000.0 : 44100.0);
    a->setClockSource(0);
    a->future(i % 2 ? kAsioEnableTimeCodeRead : kAsioDisableTimeCodeRead, nullptr);
    if (i == 20) {
      EXPECT_EQ(a->start(), kAseOk);  // a second start replaces the clock
    }
    os::SleepMs(3);
  }
  EXPECT_TRUE(WaitSwitches(hosts[0], 5));
  EXPECT_TRUE(WaitSwitches(hosts[1], 5));
  EXPECT_EQ(a->stop(), kAseOk);
  int b_before = hosts[1].switches.load();
  EXPECT_TRUE(WaitSwitches(hosts[1], b_before + 3)) << "stopping one stopped the other";
  EXPECT_EQ(Create(0, 128), kAseOk);  // new buffers while the other clock runs
  EXPECT_EQ(a->start(), kAseOk);
  EXPECT_TRUE(WaitSwitches(hosts[0], hosts[0].switches.load() + 3));
  EXPECT_EQ(a->Release(), 0u);  // the last release of a running driver
  hosts[0].driver = nullptr;
  b_before = hosts[1].switches.load();
  EXPECT_TRUE(WaitSwitches(hosts[1], b_before + 3)) << "releasing one stopped the other";
  EXPECT_FALSE(hosts[0].overlap.load());
  EXPECT_FALSE(hosts[1].overlap.load());
}

TEST_F(DriverClock, ASwitchThatOutlastsTheStopWaitKeepsItsBlocksAndDriver) {
  IAsio* a = hosts[0].driver;
  hosts[0].block_ms = 1300;
  ASSERT_EQ(a->start(), kAseOk);
  for (int i = 0; i < 2000 && hosts[0].inside.load() == 0; ++i) os::SleepMs(1);
  ASSERT_EQ(hosts[0].inside.load(), 1);
  EXPECT_EQ(a->disposeBuffers(), kAseOk);  // stops, waits 1000 ms, then lets go of the blocks
  EXPECT_EQ(hosts[0].switches.load(), 0);
  EXPECT_EQ(a->Release(), 0u);
  hosts[0].driver = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), com::kFalse);  // the clock thread still holds the driver
  EXPECT_TRUE(WaitSwitches(hosts[0], 1));
  // TearDown waits for the thread to let go and checks that nothing stays alive.
}

TEST_F(DriverClock, AStopFromTheHostsBufferSwitchDoesNotWaitForItsOwnThread) {
  // The switch runs on the clock thread: a stop there that waited for that thread to end would
  // hold the host for the whole stop wait (1000 ms).
  struct Case {
    const char* what;
    AsioError (*call)(IAsio*);
    bool clocks_after;
  } cases[] = {
      {"stop", [](IAsio* d) { return d->stop(); }, false},
      {"stop and start again", [](IAsio* d) { return d->stop() == kAseOk ? d->start() : kAseOk; },
       true},
      {"start again", [](IAsio* d) { return d->start(); }, true},
      {"disposeBuffers", [](IAsio* d) { return d->disposeBuffers(); }, false},
  };
  Host& h = hosts[0];
  IAsio* d = h.driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Create(0, 256), kAseOk);
    h.call_ms = -1;
    h.call_in_switch = c.call;
    int before = h.switches.load();
    ASSERT_EQ(d->start(), kAseOk);
    ASSERT_TRUE(WaitSwitches(h, before + 1));
    for (int i = 0; i < 5000 && h.call_ms.load() < 0; ++i) os::SleepMs(1);
    ASSERT_GE(h.call_ms.load(), 0);
    EXPECT_LT(h.call_ms.load(), kStopWaitMs / 2) << "the stop waited for its own thread";
    int after_call = h.switches.load();
    if (c.clocks_after) {
      EXPECT_TRUE(WaitSwitches(h, after_call + 3)) << "the new clock switches";
    } else {
      os::SleepMs(100);
      EXPECT_EQ(h.switches.load(), after_call) << "a switch after the stop";
    }
    EXPECT_EQ(d->stop(), kAseOk);
  }
  EXPECT_FALSE(h.overlap.load());
}

TEST_F(DriverClock, StartedWithoutInitItIdlesAndStops) {
  Host& h = hosts[0];
  h.driver.load()->Release();
  h.driver = NewDriver();
  ASSERT_EQ(Create(0, 256), kAseOk);
  IAsio* d = h.driver;
  ASSERT_EQ(d->start(), kAseOk);
  os::SleepMs(80);
  EXPECT_EQ(h.switches.load(), 0);
  EXPECT_EQ(d->stop(), kAseOk);
  EXPECT_EQ(d->stop(), kAseOk);  // no clock left: returns at once
}

TEST_F(DriverClock, PositionsBeyondTwoToTheThirtySecondAreSplitWithTheTimeCode) {
  IAsio* a = hosts[0].driver;
  auto* d = static_cast<GatewayDriver*>(a);
  a->future(kAsioEnableTimeCodeRead, nullptr);
  // One period by hand, as the clock thread runs it.
  d->running = 1;
  ClockRun run;
  run.driver = d;
  run.blocks = d->blocks;
  d->sample_position = kTwo32 + 5.0 - 256.0;
  ProcessPeriod(d, &run);
  d->running = 0;
  AsioSamples pos;
  a->getSamplePosition(&pos, nullptr);
  EXPECT_EQ(pos.hi, 1u);
  EXPECT_EQ(pos.lo, 5u);
  const AsioTime& t = hosts[0].last_time;
  EXPECT_EQ(t.timeInfo.samplePosition.hi, 1u);
  EXPECT_EQ(t.timeInfo.samplePosition.lo, 5u);
  EXPECT_EQ(t.timeCode.timeCodeSamples.hi, 0u);
  EXPECT_EQ(t.timeCode.timeCodeSamples.lo, 5u + 600u * 44100u);
  EXPECT_EQ(t.timeInfo.flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
}

}  // namespace
}  // namespace svx::asio
