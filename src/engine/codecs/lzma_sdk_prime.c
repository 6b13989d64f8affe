/* The SDK's LZMA encoder, compiled here with one function added that needs
   its internals: priming the match finder with history. */
#include "LzmaEnc.c"

#include "lzma_sdk.h"

SRes ZeltLzmaEnc_Prime(CLzmaEncHandle p, UInt32 bytes) {
  if (p->needInit) {
#ifndef Z7_ST
    if (p->mtMode) {
      RINOK(MatchFinderMt_InitMt(&p->matchFinderMt))
    }
#endif
    p->matchFinder.Init(p->matchFinderObj);
    p->needInit = 0;
  }
  if (bytes != 0) p->matchFinder.Skip(p->matchFinderObj, bytes);
  p->nowPos64 += bytes;
  return CheckErrors(p);
}
