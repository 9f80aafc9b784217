#pragma once
// The pitch-source controls at the right end of the header: where the followed note comes from
// (AUDIO, MIDI, NOTE) and, for AUDIO and NOTE, a detail button whose popup holds the key lock or
// the fixed-note picker. They explain themselves with hover tooltips, not the help line.

#include "plugins/common/dsp/notes.h"
#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/page_widgets.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto {

// The detail button's text: "KEY OFF", "BENDS", "F MIN", "A ROOT", "F1"...; none for MIDI.
std::optional<std::string> detail_button_text(Source source, const dsp::Pitch& pitch);

// A one-line description of the pitch source ("detecting pitch, key F major"); not shown.
std::string pitch_status_text(Source source, const dsp::Pitch& pitch);

// The selector, laid out from the right: detail button (with its popup), NOTE, MIDI, AUDIO and
// the caption, so that the user reads PITCH FROM, AUDIO, MIDI, NOTE, detail. Main thread.
void pitch_source_selector(page::RightToLeft& block, Source& source, dsp::Pitch& pitch);

// The popup's contents: the note picker with the octave row for NOTE, the key lock with its root
// and Follow bends for AUDIO.
void key_lock_panel(bool note_source, dsp::Pitch& pitch);
// The four key-lock options in the current row.
void key_lock_selector(dsp::Scale& scale);
// Two rows of six note names and, when asked, the octave row; only the pitch's note changes.
void note_picker(dsp::Pitch& pitch, bool octave_row_shown);
// The names of `first` to `last` (pitch-class indices) in 30 x 22 px boxes; a click sets the note
// to the octave base plus the index, within 12..72.
void note_grid_row(int pitch_class, uint8_t& note, int octave_base, int first, int last);
// OCTAVE, −, the octave number, + and the note's name.
void octave_row(uint8_t& note);

}  // namespace velto
