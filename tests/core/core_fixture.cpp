/*
 * Gives each core test a freshly attached source table and a few helpers that drive streams
 * through the SVX_ calls. A global environment first moves the INI file to a private place; SetUp
 * then deletes that file before attaching, because the default checks in it hold only when no INI
 * file is there. TearDown detaches before the next test attaches again, and the helpers work on
 * the shared table in between.
 */
#include "core_fixture.h"

#include <filesystem>
#include <string>

#include "chunk_info.h"
#include "source_table.h"
#include "support/process.h"

namespace svx::test {

namespace {

// Points the INI file at a private folder and removes that folder when the program ends.
class PrivateConfig : public ::testing::Environment {
 public:
  void SetUp() override { UsePrivateConfig(); }
  void TearDown() override {
    RemoveFile(IniPath());
    std::error_code ec;
    // TempPath is called only for the folder it places names in. Passing ec makes a failed removal
    // go unreported instead of throwing while the program shuts down.
    std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path(), ec);
  }
};

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership and deletes the object.
const ::testing::Environment* const kPrivateConfig =
    ::testing::AddGlobalTestEnvironment(new PrivateConfig);

}  // namespace

void CoreTest::SetUp() {
  RemoveFile(IniPath());
  ASSERT_TRUE(LibraryAttach());
  ASSERT_NE(table(), nullptr);
  ASSERT_EQ(table()->iAttachCount, 1) << "another process has the source table mapped";
  // No INI file: the defaults.
  for (int i = 0; i < SVX_SOURCE_COUNT; ++i) {
    ASSERT_EQ(std::string(entry(i).StreamID), "Stream" + std::to_string(i + 1));
    ASSERT_EQ(entry(i).nChannelsPerSamplePoint, 2);
    ASSERT_EQ(entry(i).dSampleRate, 48000.0);
    ASSERT_EQ(table()->iDayLastUsed[i], 0);
  }
}

void CoreTest::TearDown() {
  LibraryDetach();
  EXPECT_EQ(g_process.table, nullptr);
  RemoveFile(IniPath());
}

int32_t CoreTest::OpenWriter(const char* name, int32_t channels, double rate) {
  int32_t h = SVX_OpenAudioOutput(name, "test writer", rate, channels);
  EXPECT_GE(h, 0) << SVX_ErrorCodeToString(h);
  return h;
}

int32_t CoreTest::OpenReader(const char* name, const char* reader, int32_t channels) {
  int32_t h = SVX_OpenAudioInput(name, reader, 0.0, nullptr, channels, 0, 0, nullptr);
  EXPECT_GE(h, 0) << SVX_ErrorCodeToString(h);
  return h;
}

int32_t CoreTest::WriteRamp(int32_t handle, int32_t count, int32_t channels, float first,
                            const SVX_ChunkInfo* ci) {
  // The one extra float keeps the vector non-empty, so data() can be passed on even for a count of
  // 0.
  std::vector<float> src(static_cast<size_t>(count) * channels + 1);
  for (size_t i = 0; i < src.size(); ++i) src[i] = first + static_cast<float>(i);
  return SVX_WriteOutputSamplePoints(handle, src.data(), count, channels, 0, ci, nullptr);
}

std::vector<std::string> CoreTest::ShownEvents(int lines) const {
  const SVX_SourceTable* t = table();
  int k = t->iEventCount < lines ? t->iEventCount : lines;
  // The head is the slot the next event goes to, so the oldest one shown lies k slots before it.
  // With head 6 and k = 64 this gives -58, which wraps to slot 6.
  int i = t->iEventHead - k;
  if (i < 0) i += SVX_EVENT_COUNT;
  std::vector<std::string> shown;
  for (int n = 0; n < k; ++n, i = (i + 1) % SVX_EVENT_COUNT) {
    shown.emplace_back(t->events[i].szText);
  }
  return shown;
}

SVX_ChunkInfo WriterChunk(int64_t total_points, double unix_time, double value_range) {
  SVX_ChunkInfo ci;
  PrepareChunkInfo(&ci);
  ci.dSampleRate = 44100.0;
  ci.iValidity = 0x0E;
  ci.nTotalPoints = total_points;
  ci.dRelativeTime = static_cast<double>(total_points) / 44100.0;
  ci.dValueRange = value_range;
  ci.dRadioFrequency = 77500.0;
  SetUnixTime(&ci, unix_time);
  return ci;
}

}  // namespace svx::test
