#include "launch/game_start.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/long_job.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/guard/game_folder_safety.h"
#include "update/guard/publishing_lock.h"
#include "update/guard/server_status.h"
#include "update/run/launcher_config.h"
#include "update/run/update_worker.h"

namespace {

constexpr uint32_t kElevationRequired = 740;

// The one START GAME job; begun and waited for only by the window thread.
LongJob GameStartJob;
GameStartOutcome GameStartResult = GameStartOutcome::NotStarted;  // written before it is done

bool IsTicketCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

// Asks the website for a start ticket. The status is the answer's, or 0 when
// none came; the ticket is empty unless the answer held a valid one.
std::string RequestTicket(HttpSession& website, int* status) {
  std::string body;
  *status = GetToMemory(website, {.path = u"/api/launcher/ticket", .fresh = true}, &body,
                        kWebsiteAnswerLimit);
  if (*status == 0) LogRequestFailure(website);
  if (*status != 200) return {};
  JsonValue answer;
  if (!JsonParse(body, answer)) return {};
  const JsonValue& ticket = answer.Member("ticket");
  if (ticket.kind != JsonKind::String || !IsValidTicket(ticket.text)) return {};
  return ticket.text;
}

}  // namespace

bool IsValidTicket(const std::string& ticket) {
  if (ticket.empty() || ticket.size() > 200) return false;
  for (char c : ticket)
    if (!IsTicketCharacter(c)) return false;
  return true;
}

GameStartOutcome RequestGameStart() {
  const std::u16string client = GameFolder + ReadGameExeName();

  if (PublishingLockPresent()) {
    LogWrite(u"START GAME while %s is there: back to waiting", u"publishing.lock");
    return GameStartOutcome::BackToWaiting;
  }

  int status = 0;
  std::string ticket;
  {
    HttpSession website;
    website.proxy = ReadProxyAddress();
    if (website.Open(ReadConfigValue("url", BuiltInWebsiteAddress()))) {
      FetchServerStatus(website);
      bool maintenance;
      {
        std::lock_guard<std::mutex> hold(Board.lock);
        maintenance = Board.MaintenanceActive;
      }
      if (maintenance) {
        LogWrite(u"START GAME during a maintenance: back to waiting");
        website.Close();
        return GameStartOutcome::BackToWaiting;
      }
      ticket = RequestTicket(website, &status);
    }
    website.Close();
  }

  std::u16string arguments;
  if (!ticket.empty()) {
    int64_t build;
    {
      std::lock_guard<std::mutex> hold(Board.lock);
      build = Board.BuildNumber;
    }
    arguments = u"--ticket=" + Utf8ToWide(ticket) + FormatWide(u" --build=%lld", build);
  } else if (status == 503) {
    LogWrite(u"this website gives no start tickets: the game starts without one");
  } else {
    LogWrite(u"no start ticket from the website (status %d)", status);
    SetStatus(LocalText(Text::ServerBusyTryAgain), -1);
    return GameStartOutcome::NotStarted;
  }

  plat::ProcessStart start;
  start.application = client;
  start.commandLine = u"\"" + client + u"\"";
  if (!arguments.empty()) start.commandLine += u" " + arguments;
  start.workingFolder = GameFolder;
  start.unelevated = !GameFolderRightsConfirmedHeld();
  if (start.unelevated) {
    LogWrite(u"game folder rights not confirmed held: the game starts unelevated, as the "
             u"desktop user");
  }
  if (plat::StartDetached(start)) {
    LogWrite(u"game started");
    return GameStartOutcome::Started;
  }
  const uint32_t error = plat::LastError();
  if (start.unelevated && error == plat::NoUnelevatedTokenError()) {
    LogWrite(u"the game is not started: no unelevated token of the desktop user could be had, "
             u"and it is never started elevated from this folder");
  }
  LogWrite(u"could not start the game (error %lu)", error);
  if (error == kElevationRequired)
    SetStatus(LocalText(Text::NeedsAdmin), -1);
  else
    SetStatus(FormatWide(LocalText(Text::CouldNotStart), error), -1);
  return GameStartOutcome::NotStarted;
}

bool StartGame() {
  const GameStartOutcome outcome = RequestGameStart();
  if (outcome == GameStartOutcome::BackToWaiting) StartWorker(false);
  return outcome == GameStartOutcome::Started;
}

bool BeginGameStart() {
  return GameStartJob.Begin([] { GameStartResult = RequestGameStart(); });
}

GameStartOutcome TakeGameStart() {
  if (!GameStartJob.Begun()) return GameStartOutcome::NotStarted;
  if (!GameStartJob.Done()) return GameStartOutcome::Running;
  GameStartJob.Wait();
  return GameStartResult;
}

void WaitForGameStart() { GameStartJob.Wait(); }
