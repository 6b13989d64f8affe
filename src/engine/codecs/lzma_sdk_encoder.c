/* The SDK's LZMA encoder and its two-thread match finder, compiled here
   together with what needs their internals: priming the match finder with
   history, and running the two-thread finder without its threads.

   The two-thread finder is a pipeline: a hashing thread fills blocks of
   hash heads, a tree thread turns them into blocks of matches, and the
   encoder takes those blocks one by one. Its matches differ from those of
   the one-thread finder, so an encoder whose threads do not start, or that
   is asked to do without them, keeps the same pipeline and runs each stage
   on the thread that waits for its next block, exactly when it waits: one
   valid order of the same steps, hence the same bytes. Where a stage has
   no thread, its "thread created" record is set and its thread is not. */
#include "Threads.h"

/* The SDK's own wait and thread start, for the stages that do run. */
static WRes ZeltSemaphoreWait(CSemaphore *semaphore) { return Semaphore_Wait(semaphore); }
static WRes ZeltThreadCreate(CThread *thread, THREAD_FUNC_TYPE body, LPVOID argument) {
  return Thread_Create(thread, body, argument);
}

/* Within the match finder, `p` is the stage (CMtSync) whose semaphore is
   waited for or whose thread is started. */
#undef Semaphore_Wait
#define Semaphore_Wait(semaphore) ZeltMtSync_Wait(p, semaphore)
#define Thread_Create(thread, body, argument) ZeltMtSync_CreateThread(p, thread, body, argument)
#define MatchFinderMt_ReleaseStream MatchFinderMt_ReleaseStream_Threads

#include "LzFindMt.h"

static WRes ZeltMtSync_Wait(CMtSync *stage, CSemaphore *semaphore);
static WRes ZeltMtSync_CreateThread(CMtSync *stage, CThread *thread, THREAD_FUNC_TYPE body,
                                    LPVOID argument);

#include "LzFindMt.c"

#undef Semaphore_Wait
#undef Thread_Create
#undef MatchFinderMt_ReleaseStream

/* Whether threads may be started for the finder being created on this
   thread, and the finder whose encoder this thread is running. */
static _Thread_local BoolInt zelt_threads_wanted = True;
static _Thread_local CMatchFinderMt *zelt_running_finder = NULL;

static BoolInt ZeltMtSync_RunsInline(const CMtSync *stage) {
  return stage->wasCreated && !Thread_WasCreated(&stage->thread);
}

/* A stage without a thread of its own also when its thread does not
   start; the tree stage also when the hashing stage has none, so that
   every stage without a thread runs on the encoder's thread. */
static WRes ZeltMtSync_CreateThread(CMtSync *stage, CThread *thread, THREAD_FUNC_TYPE body,
                                    LPVOID argument) {
  const CMatchFinderMt *finder = (const CMatchFinderMt *)argument;
  if (!zelt_threads_wanted) return 0;
  if (stage == &finder->btSync && ZeltMtSync_RunsInline(&finder->hashSync)) return 0;
  if (ZeltThreadCreate(thread, body, argument) != 0) {
    Thread_CONSTRUCT(thread);
  }
  return 0;
}

/* One pass of the hashing thread's loop: the block `blockIndex` of hash
   heads, after moving the window if it must move. */
static void ZeltHashBlock(CMatchFinderMt *mt, UInt32 blockIndex) {
  CMatchFinder *mf = mt->MatchFinder;
  if (blockIndex == 0) MatchFinder_Init_HighHash(mf);
  while (MatchFinder_NeedMove(mf)) {
    CriticalSection_Enter(&mt->btSync.cs);
    CriticalSection_Enter(&mt->hashSync.cs);
    {
      const Byte *beforePtr = Inline_MatchFinder_GetPointerToCurrentPos(mf);
      ptrdiff_t offset;
      MatchFinder_MoveBlock(mf);
      offset = beforePtr - Inline_MatchFinder_GetPointerToCurrentPos(mf);
      mt->pointerToCurPos -= offset;
      mt->buffer -= offset;
    }
    CriticalSection_Leave(&mt->hashSync.cs);
    CriticalSection_Leave(&mt->btSync.cs);
  }
  MatchFinder_ReadIfRequired(mf);
  {
    UInt32 *heads = mt->hashBuf + GET_HASH_BLOCK_OFFSET(blockIndex);
    UInt32 num = Inline_MatchFinder_GetNumAvailableBytes(mf);
    heads[0] = 2;
    heads[1] = num;
    if (num >= mf->numHashBytes) {
      num = num - mf->numHashBytes + 1;
      if (num > kMtHashBlockSize - 2) num = kMtHashBlockSize - 2;
      if (mf->pos > (UInt32)kMtMaxValForNormalize - num) {
        const UInt32 subValue = (mf->pos - mf->historySize - 1);
        MatchFinder_REDUCE_OFFSETS(mf, subValue);
        MatchFinder_Normalize3(subValue, mf->hash + mf->fixedHashSize, (size_t)mf->hashMask + 1);
      }
      heads[0] = 2 + num;
      mt->GetHeadsFunc(mf->buffer, mf->pos, mf->hash + mf->fixedHashSize, mf->hashMask, heads + 2,
                       num, mf->crc);
    }
    mf->pos += num;
    mf->buffer += num;
  }
}

/* The wait for a stage's next block: a stage without a thread fills the
   block here. The block it fills is the one the waiting side takes next,
   counted from 0 since the stage was started. */
static WRes ZeltMtSync_Wait(CMtSync *stage, CSemaphore *semaphore) {
  CMatchFinderMt *mt = zelt_running_finder;
  if (mt != NULL && semaphore == &stage->filledSemaphore && ZeltMtSync_RunsInline(stage)) {
    const UInt32 blockIndex = stage->numProcessedBlocks - 1;
    if (stage == &mt->btSync) {
      BtFillBlock(mt, blockIndex);
      return 0;
    }
    if (stage == &mt->hashSync) {
      ZeltHashBlock(mt, blockIndex);
      return 0;
    }
  }
  return ZeltSemaphoreWait(semaphore);
}

/* Stops a stage as its thread would stop: the buffer its consumer holds
   is given back and the next block starts it again. */
static void ZeltMtSync_Stop(CMtSync *stage) {
  if (!ZeltMtSync_RunsInline(stage)) {
    MtSync_StopWriting(stage);
    return;
  }
  if (stage->needStart) return;
  if (stage->csWasEntered) {
    CriticalSection_Leave(&stage->cs);
    stage->csWasEntered = False;
  }
  stage->needStart = True;
}

/* The tree thread stops the hashing thread itself; a tree stage without a
   thread has it stopped here. */
static void ZeltMatchFinderMt_ReleaseStream(CMatchFinderMt *p) {
  const BoolInt treeInline = ZeltMtSync_RunsInline(&p->btSync);
  ZeltMtSync_Stop(&p->btSync);
  if (treeInline) ZeltMtSync_Stop(&p->hashSync);
}

static void ZeltMatchFinderMt_Destruct(CMatchFinderMt *p, ISzAllocPtr alloc) {
  ZeltMatchFinderMt_ReleaseStream(p);
  MatchFinderMt_Destruct(p, alloc);
}

#define MatchFinderMt_ReleaseStream ZeltMatchFinderMt_ReleaseStream
#define MatchFinderMt_Destruct ZeltMatchFinderMt_Destruct
#include "LzmaEnc.c"

#include "lzma_sdk.h"

/* The window holds the history the matches may reach, the input read
   ahead of the position, and room to read into. The SDK makes that room
   half of the rest, so a 64 MiB dictionary's window takes 98 MiB where 74
   would do: the room only sets how often the history is moved back to the
   window's start, a copy of the history for each ZELT_WINDOW_ROOM read,
   which costs a few milliseconds against the seconds a tree search takes
   to encode as much. The window stays allocated at the SDK's size, since
   it reallocates a window of any other size, but the match finder is
   told of the smaller one, so the pages past it are never touched. */

static UInt32 ZeltWindowInUse(const CMatchFinder *mf) {
  const UInt64 wanted = (UInt64)mf->keepSizeBefore + mf->keepSizeAfter + ZELT_WINDOW_ROOM;
  return wanted < mf->blockSize ? (UInt32)wanted : mf->blockSize;
}

SRes ZeltLzmaEnc_PrepareForLzma2(CLzmaEncHandle p, ISeqInStreamPtr inStream, UInt32 keepWindowSize,
                                 ISzAllocPtr alloc, ISzAllocPtr allocBig,
                                 BoolInt matchFinderThreads, UInt32 *windowAllocated) {
  CMatchFinder *const mf = &p->matchFinderBase;
  SRes result;
  if (mf->bufBase != NULL && *windowAllocated != 0) mf->blockSize = *windowAllocated;
  zelt_threads_wanted = matchFinderThreads;
  result = LzmaEnc_PrepareForLzma2(p, inStream, keepWindowSize, alloc, allocBig);
  zelt_threads_wanted = True;
  if (result == SZ_OK && mf->bufBase != NULL) {
    *windowAllocated = mf->blockSize;
    mf->blockSize = ZeltWindowInUse(mf);
  }
  return result;
}

BoolInt ZeltLzmaEnc_ReadsOnCallingThread(CLzmaEncHandle p) {
  return !p->mtMode || ZeltMtSync_RunsInline(&p->matchFinderMt.hashSync);
}

SRes ZeltLzmaEnc_CodeOneMemBlock(CLzmaEncHandle p, BoolInt reInit, Byte *dest, size_t *destLen,
                                 UInt32 desiredPackSize, UInt32 *unpackSize) {
  CMatchFinderMt *const outer = zelt_running_finder;
  SRes result;
  zelt_running_finder = &p->matchFinderMt;
  result = LzmaEnc_CodeOneMemBlock(p, reInit, dest, destLen, desiredPackSize, unpackSize);
  zelt_running_finder = outer;
  return result;
}

static SRes ZeltLzmaEnc_PrimeHere(CLzmaEncHandle p, UInt32 bytes) {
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

SRes ZeltLzmaEnc_Prime(CLzmaEncHandle p, UInt32 bytes) {
  CMatchFinderMt *const outer = zelt_running_finder;
  SRes result;
  zelt_running_finder = &p->matchFinderMt;
  result = ZeltLzmaEnc_PrimeHere(p, bytes);
  zelt_running_finder = outer;
  return result;
}
