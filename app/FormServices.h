#pragma once
// What the window needs from outside, each behind its seam: the database driver, the echo
// client, the spooler, the dialogs, where the settings files are, and today's date.
#include <functional>
#include <memory>
#include <string>

#include "db/Sql.h"
#include "desk/SaleDesk.h"
#include "platform/Dialogs.h"
#include "platform/EchoClient.h"
#include "print/Spooler.h"

namespace app {

struct FormServices {
  // The desk's: the driver, the echo client, the parts of a search, the settings folder, the
  // central connection's profile and today's date.
  desk::DeskServices Desk;
  std::shared_ptr<print::ISpooler> Spooler;
  // Null: Qt message boxes over the window (QtDialogs).
  std::shared_ptr<platform::IDialogs> Dialogs;
};

// The real parts: Firebird through its client library, ICMP, CUPS, Qt message boxes.
FormServices RealServices();

// The sale desk over the services' driver, echo client, settings folder, profile and date, with
// the window's texts for its log lines. Make it before the window and let it go after.
std::unique_ptr<desk::SaleDesk> MakeSaleDesk(const FormServices& services);

}  // namespace app
