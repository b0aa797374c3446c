// Texts of the result codes.
#include "sonvexa.h"

extern "C" const char* SVX_CALL SVX_ErrorCodeToString(int32_t iResultCode) {
  switch (iResultCode) {
    case 0: return "no error";
    case -1: return "general error";
    case -2: return "DLL not loaded";
    case -3: return "DLL not compatible";
    case -4: return "function not implemented";
    case -5: return "invalid parameter";
    case -6: return "out of resources";
    case -10: return "format not supported";
    case -11: return "samplerate not supported";
    case -12: return "file not found";
    case -14: return "input not open";
    case -15: return "output not open";
    case -17: return "invalid handle";
    case -18: return "cancelled by user";
    case -20: return "cannot write yet";
    case -21: return "cannot read yet";
    default: return iResultCode < 0 ? "unknown error code" : "positive results are no errors";
  }
}
