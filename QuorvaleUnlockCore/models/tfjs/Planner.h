#pragma once
// The network made ready to run: layers merged where one can do the work of two, steps nobody needs
// dropped, and the tensors placed in one block of memory.

#include "QuorvaleUnlockCore/models/tfjs/Network.h"

namespace quorvale::tfjsgraph {

// Takes constant scales, shifts and clamps into the convolution or matrix product before them (batch
// norms and activations), so that each runs as part of that layer.
void fold(Network& net);
// Keeps only the steps the outputs need.
void prune(Network& net);
// Places every computed tensor in one arena, reusing the room of tensors nobody reads any more.
void plan(Network& net);

}  // namespace quorvale::tfjsgraph
