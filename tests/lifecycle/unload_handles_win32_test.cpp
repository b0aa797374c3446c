// Hosts that load and unload the library again and again (COM hosts that unload unused drivers,
// players that reload plug-ins): every load and unload must give back every handle it took.
#include <windows.h>
// After windows.h:
#include <winternl.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "sonvexa.h"
#include "support/process.h"

namespace svx::test {
namespace {

// Handles this process holds. GetProcessHandleCount where the system answers it, else (Wine)
// a walk over the handle values.
DWORD HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  DWORD flags = 0;
  for (uintptr_t h = 4; h < 0x40000; h += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
  }
  return count;
}

std::set<uintptr_t> HandleValues() {
  std::set<uintptr_t> values;
  DWORD flags = 0;
  for (uintptr_t h = 4; h < 0x40000; h += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) values.insert(h);
  }
  return values;
}

// The kinds of the handles in `now` that were not in `then` ("Event", "Thread", ...), so that a
// failure says what was left.
std::string NewKinds(const std::set<uintptr_t>& then, const std::set<uintptr_t>& now) {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  std::map<std::string, int> kinds;
  for (uintptr_t h : now) {
    if (then.count(h)) continue;
    std::string kind = "?";
    alignas(8) unsigned char info[1024];
    if (query && query(reinterpret_cast<HANDLE>(h), 2 /* ObjectTypeInformation */, info,
                       sizeof(info), nullptr) == 0) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
      kind.assign(name->Buffer, name->Buffer + name->Length / sizeof(wchar_t));
    }
    ++kinds[kind];
  }
  std::string text;
  for (const auto& [kind, n] : kinds) text += " " + std::to_string(n) + " " + kind;
  return text;
}

template <typename F>
F Export(HMODULE lib, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

// One load and unload; with `streams`, a writer and a reader in between that wait for each
// other, so that the stream's mapping and its wake-ups are made.
void Cycle(const std::string& path, bool streams) {
  HMODULE lib = LoadLibraryA(path.c_str());
  ASSERT_TRUE(lib) << "cannot load " << path << ": " << GetLastError();
  if (streams) {
    auto open_out = Export<decltype(&SVX_OpenAudioOutput)>(lib, "SVX_OpenAudioOutput");
    auto write = Export<decltype(&SVX_WriteOutputSamplePoints)>(lib, "SVX_WriteOutputSamplePoints");
    auto close_out = Export<decltype(&SVX_CloseAudioOutput)>(lib, "SVX_CloseAudioOutput");
    auto open_in = Export<decltype(&SVX_OpenAudioInput)>(lib, "SVX_OpenAudioInput");
    auto read = Export<decltype(&SVX_ReadInputSamplePoints)>(lib, "SVX_ReadInputSamplePoints");
    auto close_in = Export<decltype(&SVX_CloseAudioInput)>(lib, "SVX_CloseAudioInput");
    ASSERT_TRUE(open_out && write && close_out && open_in && read && close_in);
    int32_t w = open_out("UnloadHandles", "", 48000, 2);
    ASSERT_GE(w, 0);
    double rate = 0;
    int32_t r = open_in("UnloadHandles", "r", 0, &rate, 2, 0, 0, nullptr);
    ASSERT_GE(r, 0);
    float block[2 * 64] = {};
    EXPECT_EQ(read(r, block, 64, 2, 20, nullptr, nullptr), 0);  // waits: nothing written yet
    EXPECT_GE(write(w, block, 64, 2, 100, nullptr, nullptr), 0);
    EXPECT_EQ(read(r, block, 64, 2, 100, nullptr, nullptr), 64);
    close_in(r);
    close_out(w);
  }
  FreeLibrary(lib);
}

class UnloadHandlesTest : public ::testing::TestWithParam<bool> {};

TEST_P(UnloadHandlesTest, EveryCycleGivesBackItsHandles) {
  UsePrivateConfig();
  const bool streams = GetParam();
  const std::string path = LibraryPath();
  // The system's own libraries that the library brings in stay loaded, as in a real host:
  // Wine's winmm leaves registry keys open each time it is loaded anew.
  ASSERT_TRUE(LoadLibraryA("winmm.dll"));
  for (int i = 0; i < 3; ++i) Cycle(path, streams);  // one-time costs of the host's libraries
  constexpr int kCycles = 20;
  const DWORD before = HandleCount();
  const std::set<uintptr_t> values = HandleValues();
  for (int i = 0; i < kCycles; ++i) Cycle(path, streams);
  const DWORD after = HandleCount();
  EXPECT_EQ(after, before) << "handles per load and unload: "
                           << (static_cast<double>(after) - before) / kCycles
                           << "; left:" << NewKinds(values, HandleValues());
}

INSTANTIATE_TEST_SUITE_P(Uses, UnloadHandlesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Streams" : "LoadOnly"; });

}  // namespace
}  // namespace svx::test
