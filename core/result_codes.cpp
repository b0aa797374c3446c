// Texts of the result codes.
#include "result_texts.h"
#include "sonvexa.h"

// Answers every code with constant text, never null: a value without an assigned text, such as -7,
// falls back by its sign.
extern "C" const char* SVX_CALL SVX_ErrorCodeToString(int32_t iResultCode) {
  const char* text = svx::AssignedResultText(iResultCode);
  if (text) return text;
  return iResultCode < 0 ? "unknown error code" : "positive results are no errors";
}
