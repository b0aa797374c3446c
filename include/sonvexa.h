/*
 * sonvexa.h - public interface of the Sonvexa stream library (in_Sonvexa.dll / in_Sonvexa.so).
 *
 * A writer opens a stream by its ID and writes blocks of interleaved 32-bit float sample
 * points, each with a ChunkInfo; up to 17 readers in any processes read the blocks in order.
 * Usable from C and C++. All records are little-endian with fixed byte offsets: they are the
 * same in shared memory, in the library and in every program that includes this header.
 *
 * Every function returns a result code (SVX_RESULT_...): 0 no error, negative an error
 * (SVX_ErrorCodeToString gives its text), positive a count or a handle.
 * Every output pointer may be NULL; outputs are cleared before they are filled.
 *
 * 32-bit and 64-bit programs: a program loads the library of its own kind (the 32-bit or the
 * 64-bit in_Sonvexa.dll); both meet in the same shared memory, whose records hold no pointers and
 * have the same bytes in both. Stream handles and result codes are int32_t in both. What a caller
 * uses as a pointer is pointer-sized, 64 bits in a 64-bit program: the window handles (HWND) of
 * SVX_ShowControlPanel and SVX_ShowAboutBox, the panel's user value and the arguments and result
 * of its callback (intptr_t). 64-bit Windows has one calling convention, in which SVX_CALL and
 * SVX_CALLBACK are the same.
 *
 * Rules for programs that join (docs/integrating.md tells more):
 * - Stream IDs: at most 40 bytes; a longer one is cut there, never inside a UTF-8 character
 *   (two long IDs that agree in the part kept are one stream); an ID with a control character
 *   is refused (-5); no '\' (Windows) or '/' (Linux). Reader names: at most 40 bytes, cut
 *   as IDs are.
 *   Eight streams per machine: a new ID takes over the entry used least recently among those
 *   that no live process writes or reads (-17 when every entry is in use).
 * - ChunkInfo: start from a fresh record (all zero, iStructSize = 256, ...). A writer's record
 *   is kept, and a reader's record filled, only when its iStructSize is exactly 256; a reader
 *   gets the writer's record when its read begins within 128 floats of where a writer's block
 *   began (also across the ring's end), while that record is still kept: one per 1024 floats
 *   of the ring, so with shorter blocks a reader that is behind gets only some. It never gets
 *   another block's. A read that brings no points fills the record with the stream's state
 *   (SVX_CHUNK_WRITER_OPEN, the writer's rate).
 * - A read or write moves at most 262144 / channels - 1 points (integer division; 131071 for
 *   stereo): the writer always leaves one float free. More gets -5 at once.
 * - Time-outs are in ms. A waiting call returns as soon as the other side moves; until the other
 *   side has woken it once, it also looks again every 50 ms (for peers that only poll). One that
 *   times out reports whole 50 ms steps. A write waits only for
 *   the slowest open reader; a read returns all the points asked for or none. The library does
 *   not pace a writer: pace it by the clock. Readers get only what is written after they opened.
 * - Any thread may call any function; one thread at a time per handle; one writer per stream.
 */
#ifndef SONVEXA_H
#define SONVEXA_H

#include <stddef.h>
#include <stdint.h>

/* The library itself is built with SVX_BUILD_LIBRARY and exports; every other program imports. */
#if defined(_WIN32)
#define SVX_CALL __cdecl
#define SVX_CALLBACK __stdcall /* like a window procedure */
#if defined(SVX_BUILD_LIBRARY)
#define SVX_API __declspec(dllexport)
#else
#define SVX_API __declspec(dllimport)
#endif
#else
#define SVX_CALL
#define SVX_CALLBACK
#define SVX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---------------------------------------------------------------------- */
enum {
  SVX_RESULT_NO_ERROR = 0,
  SVX_RESULT_GENERAL_ERROR = -1,
  SVX_RESULT_DLL_NOT_LOADED = -2,
  SVX_RESULT_DLL_NOT_COMPATIBLE = -3,
  SVX_RESULT_NOT_IMPLEMENTED = -4,
  SVX_RESULT_INVALID_PARAMETER = -5,
  SVX_RESULT_OUT_OF_RESOURCES = -6,
  SVX_RESULT_FORMAT_NOT_SUPPORTED = -10,
  SVX_RESULT_SAMPLERATE_NOT_SUPPORTED = -11,
  SVX_RESULT_FILE_NOT_FOUND = -12,
  SVX_RESULT_INPUT_NOT_OPEN = -14,
  SVX_RESULT_OUTPUT_NOT_OPEN = -15,
  SVX_RESULT_INVALID_HANDLE = -17,
  SVX_RESULT_CANCELLED_BY_USER = -18,
  SVX_RESULT_CANNOT_WRITE_YET = -20,
  SVX_RESULT_CANNOT_READ_YET = -21,
  SVX_RESULT_ANOTHER_WRITER = -22 /* a live process other than the caller writes the stream */
};

/* ---- ChunkInfo: 256-byte description of one block of sample points ------------------------ */
#define SVX_CHUNK_VALID_SAMPLE_RATE 0x02u /* dSampleRate is valid */
#define SVX_CHUNK_CALIBRATED_RATE 0x04u   /* dSampleRate is calibrated */
#define SVX_CHUNK_VALID_TIME 0x08u        /* dRelativeTime and xUnixTime are valid */
/* Only in a reader's record after a read that brought no points (returned 0): a writer has the
 * stream open, and dSampleRate is the rate it opened with. Clear there: no writer has it open
 * (not yet, closed, or its process ended). */
#define SVX_CHUNK_WRITER_OPEN 0x10u
#define SVX_NO_POSITION (-999.999999)     /* dLatitude when no position is known */

typedef struct SVX_ChunkInfo {
  int32_t iStructSize;       /*   0: always 256 */
  uint32_t iValidity;        /*   4: SVX_CHUNK_... bits */
  int32_t nPointsInChunk;    /*   8: sample points in the block */
  int32_t nChannelsPerPoint; /*  12 */
  int64_t nTotalPoints;      /*  16: points of the stream before the block's first point */
  double dSampleRate;        /*  24: points per second */
  double dRadioFrequency;    /*  32: Hz, 0 = none */
  double dValueRange;        /*  40: sample value of full scale */
  uint8_t reserved1[128];    /*  48: copied unchanged */
  double dRelativeTime;      /* 176: seconds since the start of the stream */
  uint8_t xUnixTime[10];     /* 184: x87 80-bit extended, UTC seconds since 1970 */
  uint8_t reserved2[22];     /* 194 */
  double dLatitude;          /* 216: degrees, SVX_NO_POSITION = unknown */
  double dLongitude;         /* 224 */
  double dAltitude;          /* 232: metres above sea level */
  double dSpeed;             /* 240: km/h */
  uint8_t reserved3[8];      /* 248 */
} SVX_ChunkInfo;

/* ---- Shared memory layouts (read-only for programs other than the library) ---------------- */
#define SVX_SOURCE_COUNT 8
#define SVX_SLOT_COUNT 17
#define SVX_RING_FLOATS 262144
#define SVX_SEGMENT_FLOATS 1024
#define SVX_SEGMENT_COUNT 256
#define SVX_EVENT_COUNT 64
#define SVX_STREAM_ID_MAX 40   /* characters of a stream ID */
#define SVX_DESCRIPTION_MAX 80 /* characters of a description */

#define SVX_SLOT_IN_USE 0x01u     /* SVX_ConnectionSlot.iSlotFlags */
/* Low byte of every writer handle (see "Handles" below): no reader slot has this number. */
#define SVX_WRITER_HANDLE_SLOT 255
#define SVX_WRITER_OPEN 0x02u     /* SVX_StreamBuffer.iFlags, SVX_SourceEntry.iOutputFlags */

/* One reader's connection slot (68 bytes). */
typedef struct SVX_ConnectionSlot {
  int32_t iReadIndex;      /*  0: ring position (floats) of the reader's next point */
  uint32_t iSlotFlags;     /*  4: SVX_SLOT_IN_USE */
  char szReaderName[44];   /*  8 */
  int32_t iOwnerInstance;  /* 52: instance number of the owning process */
  int32_t nReaderChannels; /* 56 */
  int32_t reserved[2];     /* 60: the library's claims of the slot (and in slot 0, of the writer
                              side): the owner's instance number, 0 when free */
} SVX_ConnectionSlot;

/* One of the eight stream sources of the source table (1368 bytes). */
typedef struct SVX_SourceEntry {
  char StreamID[41];             /*    0 */
  char pad1[3];                  /*   41 */
  char Description[81];          /*   44 */
  char pad2[3];                  /*  125 */
  double dSampleRate;            /*  128 */
  int32_t nChannelsPerSamplePoint; /* 136 */
  int32_t unused1;               /*  140: in entry 0 the library's claim while it chooses an
                                    entry, in entry 1 while it appends an event */
  double dValueRange;            /*  144 */
  float fToneFrequency;          /*  152 */
  uint32_t iOutputFlags;         /*  156: copy of the buffer's iFlags */
  int32_t iPaused;               /*  160 */
  int32_t iDisableOutput;        /*  164 */
  int32_t unused2[2];            /*  168 */
  int32_t iPlayerInitialised;    /*  176 */
  int32_t iPlayerMode;           /*  180 */
  float fPeak[4];                /*  184: per channel, fraction of dValueRange */
  int32_t iFillLevel;            /*  200: 0..255 */
  int32_t iShownFillLevel;       /*  204 */
  SVX_ConnectionSlot SlotMirror[SVX_SLOT_COUNT]; /* 208 */
  int32_t nWriterWaits;          /* 1364: writes that found no room at once ("overruns") */
} SVX_SourceEntry;

/* UTC time of an event: the Windows SYSTEMTIME layout. */
typedef struct SVX_SystemTime {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SVX_SystemTime;

typedef struct SVX_EventEntry {
  char szText[256];    /*   0 */
  SVX_SystemTime time; /* 256 */
} SVX_EventEntry;

/* Machine-wide table, shared memory "Sonvexa_SourceTable" (28664 bytes). */
typedef struct SVX_SourceTable {
  int32_t iAttachCount;                       /*     0: processes that have the library loaded */
  int32_t iChangeCount;                       /*     4: bumped by every change a display shows */
  SVX_SourceEntry entries[SVX_SOURCE_COUNT];  /*     8 */
  int32_t iDayLastUsed[SVX_SOURCE_COUNT];     /* 10952: days since 1970-01-01, 0 = never */
  char szStatusText[256];                     /* 10984 */
  uint32_t iPlayerEventFlags;                 /* 11240 */
  SVX_EventEntry events[SVX_EVENT_COUNT];     /* 11244 */
  int32_t iEventHead;                         /* 28652: entry written next */
  int32_t iEventCount;                        /* 28656: valid entries */
  int32_t iLastInstance;                      /* 28660: last instance number handed out */
} SVX_SourceTable;

typedef struct SVX_SegmentMapEntry {
  int32_t iBlockStart; /* ring position of the first point of a block */
  int32_t iChunkSlot;  /* chunk slot that describes that block */
} SVX_SegmentMapEntry;

/* Per-stream ring, shared memory "SonvexaBuffer_<StreamID>" (1117360 bytes). */
typedef struct SVX_StreamBuffer {
  uint32_t iFlags;           /*  0: SVX_WRITER_OPEN */
  int32_t iWriterInstance;   /*  4 */
  int32_t iErrorCode;        /*  8 */
  int32_t iFormatChanged;    /* 12 */
  int32_t iWriteIndex;       /* 16: ring position (floats) of the writer's next point */
  int32_t nBufferChannels;   /* 20 */
  int32_t nCapacity;         /* 24: 262144 / nBufferChannels */
  int32_t nValidPoints;      /* 28 */
  SVX_ConnectionSlot slots[SVX_SLOT_COUNT];            /*      32 */
  float ring[SVX_RING_FLOATS];                         /*    1188 */
  int32_t unused1;                                     /* 1049764 */
  SVX_ChunkInfo chunks[SVX_SEGMENT_COUNT];             /* 1049768 */
  int32_t iNewestChunk;                                /* 1115304: -1 = none */
  SVX_SegmentMapEntry SegmentMap[SVX_SEGMENT_COUNT];   /* 1115308 */
  int32_t unused2;                                     /* 1117356 */
} SVX_StreamBuffer;

/* Called by the control panel with (user value, event, 0, 0); event 10: the panel is closing.
 * Declared like a window procedure; the result is ignored. The user value and the two
 * parameters are pointer-sized: 32 bits in 32-bit programs, 64 bits in 64-bit ones. */
typedef intptr_t(SVX_CALLBACK* SVX_PanelEventCallback)(intptr_t iUserValue, int32_t iEvent,
                                                       intptr_t iParam1, intptr_t iParam2);

/* ---- Exported functions --------------------------------------------------------------------
 * Each is exported under its plain name and with a leading underscore, C calling convention.
 *
 * Handles: a reader's handle is entry * 256 + slot, where entry (0..7) is the stream's index in
 * SVX_SourceTable.entries and slot (0..16) the index of its SVX_ConnectionSlot; a writer's is
 * entry * 256 + SVX_WRITER_HANDLE_SLOT (255), so that no writer handle equals a reader's. A
 * handle belongs to the process that opened it, and only until it is closed: a handle that this
 * process does not hold open (closed, taken back by a later open under the same reader name, a
 * reader's handle given to a writer function or the other way round, another process's) gets
 * -17 from every call, and closing it does nothing. An open that takes a slot another handle of
 * this process had may hand back the same number again. */

/* Text of a result code; never NULL, constant, valid while the library is loaded. */
SVX_API const char* SVX_CALL SVX_ErrorCodeToString(int32_t iResultCode);

/* Opens stream pszStreamID (NULL: the first stream this process has, or one with a writer
 * open) for writing with 1..4 channels. Returns a handle (>= 0), -5 (a control character in
 * the ID), -10 (channels) or -17. */
SVX_API int32_t SVX_CALL SVX_OpenAudioOutput(const char* pszStreamID, const char* pszDescription,
                                             double dSampleRate, int32_t nChannelsPerSamplePoint);

/* Sample rate and channel count of a stream this process has mapped: 0 or -17. */
SVX_API int32_t SVX_CALL SVX_GetOutputParams(const char* pszStreamID, double* pdSampleRate,
                                             int32_t* pnChannelsPerSamplePoint);

/* Free space in sample points (>= 0) that the slowest open reader leaves, -15 when the writer
 * side was closed by the library, -17 for a bad or closed handle. */
SVX_API int32_t SVX_CALL SVX_CanWriteOutput(int32_t iHandle);

/* Writes nSamplePoints points of iSourceStride floats each; waits up to iTimeout_ms (looking
 * again at least every 50 ms, woken when a reader moves) for the slowest open reader. Returns
 * the free space left (>= 0), -5 (bad arguments, or more than 262144 / channels - 1 points,
 * which never fit), -17 (bad handle) or -20 (no room in time). *piWaited_ms: time waited. */
SVX_API int32_t SVX_CALL SVX_WriteOutputSamplePoints(int32_t iHandle, const float* pfltSource,
                                                     int32_t nSamplePoints, int32_t iSourceStride,
                                                     int32_t iTimeout_ms,
                                                     const SVX_ChunkInfo* pInChunkInfo,
                                                     int32_t* piWaited_ms);

/* Marks the writer side of the stream closed; the handle is then no longer valid. */
SVX_API void SVX_CALL SVX_CloseAudioOutput(int32_t iHandle);

/* Opens a reader slot on stream pszStreamID (NULL: first mapped stream, or one with a writer
 * open) under pszReaderName (made unique with "[2]".."[9]"). Returns a handle, -5 (a control
 * character in the ID) or -17.
 * *pdSampleRate: the rate the stream's entry remembers, the open writer's, or before any writer
 * opened that of the stream the entry held last (48000 when none): the rate of the points comes
 * in the records of the reads (SVX_CHUNK_VALID_SAMPLE_RATE), and in that of a read that brought
 * nothing (SVX_CHUNK_WRITER_OPEN). dIgnoredRate, iIgnored1, iIgnored2 are not read. */
SVX_API int32_t SVX_CALL SVX_OpenAudioInput(const char* pszStreamID, const char* pszReaderName,
                                            double dIgnoredRate, double* pdSampleRate,
                                            int32_t nChannelsPerSamplePoint, int32_t iIgnored1,
                                            int32_t iIgnored2, SVX_ChunkInfo* pOutChunkInfo);

/* Reads exactly nSamplePoints points (iDestStride floats each) or, after iTimeout_ms, none.
 * Returns the number read (or 0), -5 (bad arguments, or more than 262144 / channels - 1 points,
 * which never come), -14 (slot not open), -17, -21. With 0, a record given (iStructSize 256)
 * tells the stream's state: nPointsInChunk 0, iValidity SVX_CHUNK_WRITER_OPEN |
 * SVX_CHUNK_VALID_SAMPLE_RATE and the writer's dSampleRate while a writer has it open, else 0. */
SVX_API int32_t SVX_CALL SVX_ReadInputSamplePoints(int32_t iHandle, float* pfltDest,
                                                   int32_t nSamplePoints, int32_t iDestStride,
                                                   int32_t iTimeout_ms,
                                                   SVX_ChunkInfo* pOutChunkInfo,
                                                   int32_t* piWaited_ms);

/* Frees the reader's slot; the handle is then no longer valid. */
SVX_API void SVX_CALL SVX_CloseAudioInput(int32_t iHandle);

/* Sample rate, channels, initialised and paused flag of the stream the Winamp plug-in plays in
 * this process: 0, or -17 (outputs untouched) in a process in which it does not play. */
SVX_API int32_t SVX_CALL SVX_GetWinampParams(double* pdSampleRate,
                                             int32_t* pnChannelsPerSamplePoint,
                                             int32_t* piInitialised, int32_t* piPaused);

/* Shows (iOptions bit 0 set) or hides the control panel window. hwndOwner: owner window or
 * NULL; *phwndPanel receives the panel's window. The callback gets iUserValue when the panel
 * closes. Window handles are HWND on Windows. Returns 0, -5 (no source table) or -1. */
SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void* hwndOwner, void** phwndPanel, int32_t iOptions,
                                              intptr_t iUserValue,
                                              SVX_PanelEventCallback pCallback);

/* Shows the About box with hwndParent (may be NULL) as parent; returns 0. */
SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* hwndParent);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks: every offset of the shared records ------------------------------------ */
#if defined(__cplusplus)
#define SVX_LAYOUT_CHECK(cond) static_assert(cond, #cond)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SVX_LAYOUT_CHECK(cond) _Static_assert(cond, #cond)
#else
/* Before C11: an array type of negative size fails; the typedef keeps the ';' a declaration. */
#define SVX_CHECK_NAME2(line) svx_layout_check_##line
#define SVX_CHECK_NAME(line) SVX_CHECK_NAME2(line)
#define SVX_LAYOUT_CHECK(cond) typedef char SVX_CHECK_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
#define SVX_AT(type, field, off) SVX_LAYOUT_CHECK(offsetof(type, field) == (off))

/* The values a caller uses as pointers carry a whole pointer in either kind of program. */
SVX_LAYOUT_CHECK(sizeof(intptr_t) == sizeof(void*));

SVX_LAYOUT_CHECK(sizeof(SVX_ChunkInfo) == 256);
SVX_AT(SVX_ChunkInfo, iStructSize, 0);
SVX_AT(SVX_ChunkInfo, iValidity, 4);
SVX_AT(SVX_ChunkInfo, nPointsInChunk, 8);
SVX_AT(SVX_ChunkInfo, nChannelsPerPoint, 12);
SVX_AT(SVX_ChunkInfo, nTotalPoints, 16);
SVX_AT(SVX_ChunkInfo, dSampleRate, 24);
SVX_AT(SVX_ChunkInfo, dRadioFrequency, 32);
SVX_AT(SVX_ChunkInfo, dValueRange, 40);
SVX_AT(SVX_ChunkInfo, reserved1, 48);
SVX_AT(SVX_ChunkInfo, dRelativeTime, 176);
SVX_AT(SVX_ChunkInfo, xUnixTime, 184);
SVX_AT(SVX_ChunkInfo, reserved2, 194);
SVX_AT(SVX_ChunkInfo, dLatitude, 216);
SVX_AT(SVX_ChunkInfo, dLongitude, 224);
SVX_AT(SVX_ChunkInfo, dAltitude, 232);
SVX_AT(SVX_ChunkInfo, dSpeed, 240);
SVX_AT(SVX_ChunkInfo, reserved3, 248);

SVX_LAYOUT_CHECK(sizeof(SVX_ConnectionSlot) == 68);
SVX_AT(SVX_ConnectionSlot, iReadIndex, 0);
SVX_AT(SVX_ConnectionSlot, iSlotFlags, 4);
SVX_AT(SVX_ConnectionSlot, szReaderName, 8);
SVX_AT(SVX_ConnectionSlot, iOwnerInstance, 52);
SVX_AT(SVX_ConnectionSlot, nReaderChannels, 56);
SVX_AT(SVX_ConnectionSlot, reserved, 60);

SVX_LAYOUT_CHECK(sizeof(SVX_SourceEntry) == 1368);
SVX_AT(SVX_SourceEntry, StreamID, 0);
SVX_AT(SVX_SourceEntry, Description, 44);
SVX_AT(SVX_SourceEntry, dSampleRate, 128);
SVX_AT(SVX_SourceEntry, nChannelsPerSamplePoint, 136);
SVX_AT(SVX_SourceEntry, dValueRange, 144);
SVX_AT(SVX_SourceEntry, fToneFrequency, 152);
SVX_AT(SVX_SourceEntry, iOutputFlags, 156);
SVX_AT(SVX_SourceEntry, iPaused, 160);
SVX_AT(SVX_SourceEntry, iDisableOutput, 164);
SVX_AT(SVX_SourceEntry, iPlayerInitialised, 176);
SVX_AT(SVX_SourceEntry, iPlayerMode, 180);
SVX_AT(SVX_SourceEntry, fPeak, 184);
SVX_AT(SVX_SourceEntry, iFillLevel, 200);
SVX_AT(SVX_SourceEntry, iShownFillLevel, 204);
SVX_AT(SVX_SourceEntry, SlotMirror, 208);
SVX_AT(SVX_SourceEntry, nWriterWaits, 1364);

SVX_LAYOUT_CHECK(sizeof(SVX_SystemTime) == 16);
SVX_LAYOUT_CHECK(sizeof(SVX_EventEntry) == 272);
SVX_AT(SVX_EventEntry, time, 256);

SVX_LAYOUT_CHECK(sizeof(SVX_SourceTable) == 28664);
SVX_AT(SVX_SourceTable, iAttachCount, 0);
SVX_AT(SVX_SourceTable, iChangeCount, 4);
SVX_AT(SVX_SourceTable, entries, 8);
SVX_AT(SVX_SourceTable, iDayLastUsed, 10952);
SVX_AT(SVX_SourceTable, szStatusText, 10984);
SVX_AT(SVX_SourceTable, iPlayerEventFlags, 11240);
SVX_AT(SVX_SourceTable, events, 11244);
SVX_AT(SVX_SourceTable, iEventHead, 28652);
SVX_AT(SVX_SourceTable, iEventCount, 28656);
SVX_AT(SVX_SourceTable, iLastInstance, 28660);

SVX_LAYOUT_CHECK(sizeof(SVX_SegmentMapEntry) == 8);
SVX_LAYOUT_CHECK(sizeof(SVX_StreamBuffer) == 1117360);
SVX_AT(SVX_StreamBuffer, iFlags, 0);
SVX_AT(SVX_StreamBuffer, iWriterInstance, 4);
SVX_AT(SVX_StreamBuffer, iErrorCode, 8);
SVX_AT(SVX_StreamBuffer, iFormatChanged, 12);
SVX_AT(SVX_StreamBuffer, iWriteIndex, 16);
SVX_AT(SVX_StreamBuffer, nBufferChannels, 20);
SVX_AT(SVX_StreamBuffer, nCapacity, 24);
SVX_AT(SVX_StreamBuffer, nValidPoints, 28);
SVX_AT(SVX_StreamBuffer, slots, 32);
SVX_AT(SVX_StreamBuffer, ring, 1188);
SVX_AT(SVX_StreamBuffer, unused1, 1049764);
SVX_AT(SVX_StreamBuffer, chunks, 1049768);
SVX_AT(SVX_StreamBuffer, iNewestChunk, 1115304);
SVX_AT(SVX_StreamBuffer, SegmentMap, 1115308);
SVX_AT(SVX_StreamBuffer, unused2, 1117356);

#undef SVX_AT
#undef SVX_LAYOUT_CHECK
#undef SVX_CHECK_NAME
#undef SVX_CHECK_NAME2

#endif /* SONVEXA_H */
