// The integer that the counting stages add up sums of counts, and of their
// squares, in: 128 bits unsigned, so that no sum over a picture or a volume
// of any size the family reads can overflow, and the sums merged from the
// parts of any number of threads are exact.
#pragma once

__extension__ typedef unsigned __int128 wide_sum;
