#include "plugins/velto/ui/editor_body.h"

namespace velto {

void editor_body(Settings&, EditorState&) {}

}  // namespace velto
