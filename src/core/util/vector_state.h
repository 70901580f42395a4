// The state of the processor's vector registers between stages. Code built
// for AVX (ISA-L's inflate, the standard library's copies) can return with
// the upper halves of the vector registers dirty; SSE2 code after it then
// waits on those halves at every instruction, a third to three quarters
// slower on the processors measured, until they are cleared.
#pragma once

// Clears the upper halves of the vector registers where the processor has
// them (AVX); does nothing elsewhere. Costs one instruction: call it
// before a stretch of SSE2 code that follows code that may leave them
// dirty, on the thread that runs it.
void clear_upper_vectors();
