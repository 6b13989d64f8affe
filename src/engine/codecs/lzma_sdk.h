/* The parts of the LZMA SDK's encoder that the LZMA2 chunker uses: the
   SDK's own interface for its LZMA2 encoder, declared in LzmaEnc.c itself,
   and what lzma_sdk_encoder.c adds beside it. */
#ifndef ZELT_ENGINE_CODECS_LZMA_SDK_H
#define ZELT_ENGINE_CODECS_LZMA_SDK_H

#include "LzmaEnc.h"

EXTERN_C_BEGIN

const Byte *LzmaEnc_GetCurBuf(CLzmaEncHandle p);
void LzmaEnc_Finish(CLzmaEncHandle p);
void LzmaEnc_SaveState(CLzmaEncHandle p);
void LzmaEnc_RestoreState(CLzmaEncHandle p);

/* The most room the match finder's window keeps to read into, besides
   the history and the input read ahead. */
#define ZELT_WINDOW_ROOM ((UInt32)8 << 20)

/* The SDK's LzmaEnc_PrepareForLzma2. The first call allocates the match
   finder: without `matchFinderThreads` the two-thread finder of a tree
   search starts no threads, and runs its stages on the calling thread, as
   it also does where its threads do not start. Its matches, and the
   stream's bytes, are the same either way. `windowAllocated` keeps the
   size of the window allocated by the first call (0 before it) for the
   calls after it, since the match finder is told of a smaller one. */
SRes ZeltLzmaEnc_PrepareForLzma2(CLzmaEncHandle p, ISeqInStreamPtr inStream, UInt32 keepWindowSize,
                                 ISzAllocPtr alloc, ISzAllocPtr allocBig,
                                 BoolInt matchFinderThreads, UInt32 *windowAllocated);

/* Whether the match finder reads its input on the thread that calls the
   encoder, inside the calls below, rather than on a thread of its own. */
BoolInt ZeltLzmaEnc_ReadsOnCallingThread(CLzmaEncHandle p);

/* The SDK's LzmaEnc_CodeOneMemBlock; the match finder's stages without a
   thread run inside it. */
SRes ZeltLzmaEnc_CodeOneMemBlock(CLzmaEncHandle p, BoolInt reInit, Byte *dest, size_t *destLen,
                                 UInt32 desiredPackSize, UInt32 *unpackSize);

/* Runs the next `bytes` of input through the match finder alone, encoding
   nothing, and counts them as already encoded: the chunks that follow
   continue at that position and their matches may reach back into them.
   Only before the first chunk; the input must reach some way beyond them
   (or end), as for encoding. */
SRes ZeltLzmaEnc_Prime(CLzmaEncHandle p, UInt32 bytes);

EXTERN_C_END

#endif
