// Advanced Clepsyra's launcher for Synchronet.
//
// Synchronet reads back no minutes that a door writes into its drop file,
// and its own read-back (MODUSER.DAT, DOOR.SYS line 42) can only move the
// caller's time credit, out of which a deposit cannot be paid when it is 0.
// This module runs the door as a native program and then moves the call's
// start time by the exact net change that the door hands back in
// CLEPSYRA.NET beside the drop file: a deposit of 10 minutes takes 10
// minutes off this call, a withdrawal of 5 gives 5. The call's logon time
// moves with it, which makes the change count in the caller's day as well:
// Synchronet charges the day at logoff with the minutes from logon to
// logoff (user.ttoday), so a deposit of 10 leaves the next call of the same
// day 10 minutes fewer, and a withdrawal of 5 charges the day 5 minutes
// less than the call lasted, never more than the call lasted.
//
// The sysop names it as the external program's command line, before the
// door's own command (which must name the drop file, %f):
//
//   ?/usr/local/share/clepsyra/boards/synchronet/clepsyra.js /opt/clepsyra/run %f
//   ?/usr/local/share/clepsyra/boards/synchronet/clepsyra.js -stdio /opt/clepsyra/run %f STDIO
//
// or, as the README recommends (Synchronet cuts a command line after 100
// characters), copied into Synchronet's mods/ directory:
//
//   ?clepsyra.js /opt/clepsyra/run %f
//
// -stdio runs the door on standard I/O (a pseudo-terminal); without it the
// door inherits the caller's socket (DOOR32.SYS line 2). BOARD=SBBSJS is
// added to the door's command, so that the door writes CLEPSYRA.NET. Set
// "Program Can Modify User Data" to No for this program: the door's DOOR.SYS
// line 42 must not be read back over what this module changed.
//
// Every step that goes wrong is said in the board's log (lines beginning
// "clepsyra.js:") and moves no minute: an old CLEPSYRA.NET that cannot be
// removed stops the door from running at all; a missing one means the door
// saved nothing (it writes the file only after the caller's account is
// saved, and takes the save back when it cannot write it; a door killed
// before it put the file in place leaves its save to the next call on any
// node, which takes it back).
"use strict";

require("sbbsdefs.js", "EX_NATIVE");

var RESULT_NAME = "CLEPSYRA.NET";
// The drop files the door reads; the one among the arguments says where the
// door writes its result.
var DROP_FILE_NAME = /^(door32\.sys|door\.sys|callinfo\.bbs|pcboard\.sys|dorinfo[0-9a-z]?\.def)$/i;

function say(level, text) {
	log(level, "clepsyra.js: " + text);
}

function baseName(path) {
	return path.replace(/^.*[\/\\]/, "");
}

function dirName(path) {
	var slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
	return slash < 0 ? "" : path.substr(0, slash + 1);
}

// The directory of the drop file named among the door's arguments (as %f or
// DROPFILE=%f), or null.
function dropDirectory(args) {
	for (var i = 0; i < args.length; i++) {
		var path = args[i].replace(/^dropfile=/i, "");
		if (DROP_FILE_NAME.test(baseName(path)) && file_exists(path))
			return dirName(path);
	}
	return null;
}

// Moves the call's time by `seconds` (positive: more time), in this call and
// in the caller's day. Synchronet counts the call's time left from its start
// time, and at logoff charges the day with the minutes since the logon time
// and gives it back the start's lead over the logon as extra time
// (logout.cpp); moving both by the same amount changes the call and the day
// by that amount and leaves the extra time the sysop gave as it was.
//
// Synchronet counts no time before the start, so a start moved past now
// would lose what lies beyond; that part goes into the caller's time credit
// (user.min, on top of the day's allowance, kept until it is used) in whole
// minutes, and the start is moved back by the rest of those minutes, so that
// the sum is exact. The logon moves only as far as the start did, so the day
// is never given back more than this call has lasted.
function moveTime(seconds) {
	var now = time();
	var start = bbs.start_time + seconds;
	var credit = 0;
	if (start > now) {
		credit = Math.ceil((start - now) / 60);
		start -= credit * 60;
	}
	if (credit > 0 && typeof user.security.minutes != "number") {
		// No time credit to put it in: the start may not pass now then.
		credit = 0;
		start = now;
	}
	var moved = start - bbs.start_time;
	// A logon past now would make Synchronet count the call as none at all.
	bbs.logon_time = Math.min(bbs.logon_time + moved, now);
	bbs.start_time = start;
	if (credit > 0)
		user.security.minutes = user.security.minutes + credit;
	return credit;
}

function main(args) {
	var mode = EX_NATIVE;
	if (args.length > 0 && args[0].toLowerCase() == "-stdio") {
		mode |= EX_STDIO;
		args = args.slice(1);
	}
	if (args.length == 0) {
		say(LOG_ERR, "no door command given; nothing was run");
		return 1;
	}
	var dir = dropDirectory(args);
	if (dir === null) {
		say(LOG_ERR, "the door's command names no drop file (add %f); nothing was run");
		return 1;
	}
	var result = dir + RESULT_NAME;
	// A result left by an earlier call must never be given again.
	if (file_exists(result) && !file_remove(result)) {
		say(LOG_ERR, "an old " + result + " cannot be removed; nothing was run");
		return 1;
	}

	var command = args.join(" ") + " BOARD=SBBSJS";
	say(LOG_INFO, "running " + command + ((mode & EX_STDIO) ? " on standard I/O" : ""));
	bbs.exec(command, mode);

	if (!file_exists(result)) {
		say(LOG_INFO, "the door handed back no change; this call's time stays");
		return 0;
	}
	var file = new File(result);
	var line = null;
	if (file.open("r")) {
		line = file.readln();
		file.close();
	}
	file_remove(result);
	if (line === null || !/^\s*-?[0-9]+\s*$/.test(line)) {
		say(LOG_ERR, result + " could not be read (" + (line === null ? "error " + file.error
			: "\"" + line + "\"") + "); this call's time was not moved, and the caller's"
			+ " account may hold a change the board did not get: see clepsyra-accounts");
		return 1;
	}
	var seconds = parseInt(line, 10);
	if (seconds == 0) {
		say(LOG_INFO, "the door moved no minutes");
		return 0;
	}
	var credit = moveTime(seconds);
	say(LOG_INFO, "moved this call's time by " + seconds + " s"
		+ (credit > 0 ? " (" + credit + " min of it as time credit)" : ""));
	return 0;
}

main(argv);
