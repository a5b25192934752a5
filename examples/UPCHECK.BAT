@echo off
rem UPCHECK.BAT: checks an unpacked upload with GAVREL.COM.
rem   UPCHECK UPLOAD LIST WORK
rem UPLOAD is the folder the board unpacked the archive into, LIST the
rem suspect names, WORK a folder for the results. Prints one verdict line
rem and leaves it in WORK\VERDICT.TXT: ACCEPT, REJECT or ERROR.
rem A board's batch file runs it as CALL UPCHECK.BAT UPLOAD LIST WORK:
rem without CALL it would not come back. Copy GAVREL.COM into a folder
rem on the PATH first.
if "%3"=="" goto usage
rem GAVREL removes this first: should it never run (not found, not enough
rem memory), ERRORLEVEL keeps an earlier program's status, and the report
rem left here rejects the upload.
echo GAVREL did not run> %3\MESSAGE.DAT
GAVREL %1 %2 %3 > NUL
rem Test the highest status first: IF ERRORLEVEL n means n or more.
rem Status 1 (no list) leaves an empty MESSAGE.DAT behind.
if errorlevel 2 goto partial
if errorlevel 1 goto nolist
if exist %3\MESSAGE.DAT goto reject
echo ACCEPT> %3\VERDICT.TXT
echo ACCEPT: no suspect file in %1
goto end
:reject
echo REJECT> %3\VERDICT.TXT
echo REJECT: suspect files in %1:
type %3\MESSAGE.DAT
goto end
:nolist
echo ERROR> %3\VERDICT.TXT
echo ERROR: the list %2 can't be opened
goto end
:partial
rem A report of a scan that could not be finished still names suspects.
if exist %3\MESSAGE.DAT goto reject
echo ERROR> %3\VERDICT.TXT
echo ERROR: %1 could not be checked whole
goto end
:usage
echo usage: UPCHECK UPLOAD LIST WORK
:end
