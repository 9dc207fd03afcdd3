// The rollback floors of the channels (channel= in launcher.cfg) and the
// channel whose list the game folder last installed, kept in
// launcher.channels in the game folder; the main list's floor stays in
// launcher.created. Each channel refuses lists older than the one it last
// took, and the main list, once a channel was in use, must not be older than
// the list installed from that channel: a test group's newer build is not
// taken back by a return to an older main list.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// GameFolder + "launcher.channels".
std::u16string ChannelFloorsFilePath();

struct ChannelFloors {
  std::u16string inUse;  // empty: the main list
  std::map<std::u16string, int64_t> floors;
  bool garbled = false;     // there, but not lines this launcher wrote
  bool notOwn = false;      // a link, a FIFO, another user's file: not read
  bool unreadable = false;  // there but cannot be read: no list may be taken
};

// Reads launcher.channels: lines "in-use NAME" (at most one) and
// "floor NAME CREATED". A missing file holds no floors.
ChannelFloors ReadChannelFloors();

// Writes the file through a temporary that replaces it.
bool SaveChannelFloors(const ChannelFloors& floors);

// The check of an accepted list of channel (empty: the main list) before
// anything is done with it: false, with a log line, when it is older than the
// channel's floor, or (main list) than the floor of the channel in use, or
// when a floor cannot be read; otherwise true, and the floors and the channel
// in use are stored. rightsHeld as for AcceptListCreated.
bool AcceptChannelListCreated(const std::u16string& channel, int64_t created, bool rightsHeld);
