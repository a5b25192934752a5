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
rem GAVREL's clean-up removes these three first and makes again only the
rem report and the descriptions the upload holds. Should it never run (not
rem found, not enough memory), ERRORLEVEL keeps an earlier program's
rem status: all three are still there, and the upload is not checked.
echo GAVREL did not run> %3\MESSAGE.DAT
echo GAVREL did not run> %3\FILE_ID.DIZ
echo GAVREL did not run> %3\DESC.SDI
GAVREL %1 %2 %3 > NUL
if not exist %3\MESSAGE.DAT goto ran
if not exist %3\FILE_ID.DIZ goto ran
if not exist %3\DESC.SDI goto ran
rem Both descriptions in the upload's own folder are copied again: then
rem the three tell nothing, and the report left rejects the upload.
if not exist %1\FILE_ID.DIZ goto notrun
if not exist %1\DESC.SDI goto notrun
:ran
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
:notrun
del %3\MESSAGE.DAT
del %3\FILE_ID.DIZ
del %3\DESC.SDI
echo ERROR> %3\VERDICT.TXT
echo ERROR: GAVREL did not run: is GAVREL.COM on the PATH?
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
