// Packing into a .zip (ArchiveFormat::Zip; the bytes are format/zip.h's): the walk of
// pack/walk.h with the workers' raw deflate and CRC-32, each entry's local header and data
// written as they come (a file that deflate does not make smaller is stored: a file of one
// block as the workers kept it, a larger one read again and checked against its CRC-32), the
// central directory kept aside (in memory, then in a work file beside the archive) and written
// at the end with its end records. With encryption every file's data are WinZip's AES-256
// (pack/zip_aes.h), each entry's keys derived on threads of their own ahead of the writing.
#pragma once

#include "ops/operation.h"
#include "pack/packer.h"

namespace tarvik::pack {

// UpakAll of a .zip, after check_options: the sizes summed for the progress maximum under the
// run's dialog, NAME.zip made under the journal (an older one of that name, which only
// `replace_older` lets through, set aside to come back if the run fails), the walk, the central
// directory. Failures and Abort as UpakAll's: the message shown, the abort flag set, and the
// runner's rollback leaves nothing.
ops::Outcome UpakZip(const Selection& selection, const PackOptions& options, ops::Operation& op);

}  // namespace tarvik::pack
