#pragma once
// What velto-render does when it is interrupted (Ctrl-C, SIGTERM, a closed terminal) or its reader
// goes away: an output file that was being written is removed, so the old one stays as it was, a
// progress line on a terminal is ended, and the program ends with the usual status for the
// signal; a closed pipe becomes a write error.

#include "plugins/common/dsp/wav_file.h"

namespace render {

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM (unless they were
// ignored when the program started, as nohup does) and ignores SIGPIPE and SIGXFSZ, so that a
// closed reader or a file-size limit is a failed write. Nothing on Windows.
void handle_interrupts();

// The fresh file to remove if a signal ends the program now (an empty name: none); given to
// dsp::OutputFile::open, which tells it before the file exists.
void remove_on_interrupt(const dsp::PendingFile& pending);

// Whether a progress line is showing on a terminal, without its newline yet.
void progress_line_open(bool open);

}  // namespace render
