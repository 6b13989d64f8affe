/* The parts of the LZMA SDK's encoder that the LZMA2 chunker uses: the
   SDK's own interface for its LZMA2 encoder, declared in LzmaEnc.c itself,
   and the priming that lzma_sdk_prime.c adds beside it. */
#ifndef ZELT_ENGINE_CODECS_LZMA_SDK_H
#define ZELT_ENGINE_CODECS_LZMA_SDK_H

#include "LzmaEnc.h"

EXTERN_C_BEGIN

SRes LzmaEnc_PrepareForLzma2(CLzmaEncHandle p, ISeqInStreamPtr inStream, UInt32 keepWindowSize,
                             ISzAllocPtr alloc, ISzAllocPtr allocBig);
SRes LzmaEnc_CodeOneMemBlock(CLzmaEncHandle p, BoolInt reInit, Byte *dest, size_t *destLen,
                             UInt32 desiredPackSize, UInt32 *unpackSize);
const Byte *LzmaEnc_GetCurBuf(CLzmaEncHandle p);
void LzmaEnc_Finish(CLzmaEncHandle p);
void LzmaEnc_SaveState(CLzmaEncHandle p);
void LzmaEnc_RestoreState(CLzmaEncHandle p);

/* Runs the next `bytes` of input through the match finder alone, encoding
   nothing, and counts them as already encoded: the chunks that follow
   continue at that position and their matches may reach back into them.
   Only before the first chunk; the input must reach some way beyond them
   (or end), as for encoding. */
SRes ZeltLzmaEnc_Prime(CLzmaEncHandle p, UInt32 bytes);

EXTERN_C_END

#endif
