#pragma once
// What every program of ours does first: it becomes non-dumpable, so a crash writes no core file
// with a password or a key in it and no other process of the user may attach to read its memory.

namespace quorvale {

// False when the system refused; the program goes on (its secrets stay out of logs and files).
bool keepSecretsOutOfCoreDumps();

}  // namespace quorvale
