#include "platform/Dialogs.h"

namespace platform {

void Abort() { throw EAbort(); }

}  // namespace platform
