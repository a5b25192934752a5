@echo off
rem UPCHECK.CMD: checks an upload with gavrel.exe, for a board's upload
rem hook on Windows.
rem
rem   UPCHECK UPLOAD LIST [DESCRIPTION]
rem
rem UPLOAD is the uploaded archive, or the folder the board unpacked it
rem into. gavrel.exe reads archives in place, archives inside them included:
rem zip, 7z, RAR, LHA/LZH, ARJ, ARC, ZOO, CAB, tar (compressed or not),
rem ISO 9660, cpio and ar, told by their content; one it can't read whole
rem (a garbled ARJ, a ZOO packed with LZW, see the README) is never
rem accepted: unpack those first. An uploaded archive is first tested
rem whole, every member read to its end, by the tar.exe Windows carries
rem from Windows 10 on (the UPCHECK_TAR variable names another of its
rem kind): one that fails, or that no tar.exe is there to test, is never
rem accepted. Scans UPLOAD against the suspect names in LIST
rem and exits 0 to accept the upload, 1 to reject it (suspect files; the
rem report goes to standard output) or 2 when it could not be checked,
rem as upload-check.sh does; gavrel's reasons go to standard error with
rem either. The upload's FILE_ID.DIZ (else its DESC.SDI) is copied to
rem DESCRIPTION. The GAVREL variable names the program to run (default:
rem gavrel.exe beside this file, else on the PATH). Give each path in
rem double quotes, as a board gives a file name that may hold spaces.
setlocal EnableExtensions DisableDelayedExpansion
rem The upload's name is the uploader's: cmd must never read any part of
rem it as a command. Each argument is taken once, as the caller's own
rem quotes left it, and its quotes dropped (no Windows name holds one); from
rem then on it is only ever expanded inside double quotes, where & | < > ^
rem ( and ) are plain characters, with delayed expansion off, so that ! is
rem one too.
set upload=%1
set list=%2
set description=%3
if defined upload set "upload=%upload:"=%"
if defined list set "list=%list:"=%"
if defined description set "description=%description:"=%"
if not defined upload goto usage
if not defined list goto usage
set "scanner=%GAVREL%"
if defined scanner set "scanner=%scanner:"=%"
if not defined scanner if exist "%~dp0gavrel.exe" set "scanner=%~dp0gavrel.exe"
if not defined scanner set "scanner=gavrel.exe"
rem A fresh work folder: no report of an earlier run can be taken for this
rem one's. The time makes the name too: Wine gives every run the same RANDOM.
set "stamp=%TIME::=%"
set "stamp=%stamp:.=%"
set "stamp=%stamp:,=%"
set "stamp=%stamp: =0%"
set "work=%TEMP:"=%\upcheck-%stamp%-%RANDOM%%RANDOM%"
if exist "%work%" goto nowork
mkdir "%work%" 2>nul
if not exist "%work%\" goto nowork
rem gavrel.exe splits its command line as C programs do: there a backslash
rem before the closing quote would escape it, so those that end a path are
rem doubled.
set "upload_argument=%upload%"
set "upload_end="
:upload_backslashes
if not "%upload_argument:~-1%"=="\" goto upload_done
set "upload_argument=%upload_argument:~0,-1%"
set "upload_end=%upload_end%\\"
goto upload_backslashes
:upload_done
set "list_argument=%list%"
set "list_end="
:list_backslashes
if not "%list_argument:~-1%"=="\" goto list_done
set "list_argument=%list_argument:~0,-1%"
set "list_end=%list_end%\\"
goto list_backslashes
:list_done
rem A folder the board's own unpacker has read whole; an archive is read
rem whole here, with no console to ask for a password on.
set "whole=yes"
if exist "%upload%\*" goto tested
set "tester=%UPCHECK_TAR%"
if defined tester set "tester=%tester:"=%"
if not defined tester set "tester=%SystemRoot%\System32\tar.exe"
if not exist "%tester%" (
    >&2 echo UPCHECK: no "%tester%" to test the archive whole
    set "whole=untested"
    goto tested
)
"%tester%" -x -O -f "%upload_argument%%upload_end%" <nul >nul 2>"%work%\test.txt"
if errorlevel 1 set "whole=no"
if "%whole%"=="no" type "%work%\test.txt" 1>&2
:tested
"%scanner%" "%upload_argument%%upload_end%" "%list_argument%%list_end%" "%work%" >nul
rem A program that never ran leaves 9009 or the like: never an accept.
set status=%errorlevel%
if defined description (
    if exist "%work%\FILE_ID.DIZ" (
        copy /y "%work%\FILE_ID.DIZ" "%description%" >nul
    ) else if exist "%work%\DESC.SDI" (
        copy /y "%work%\DESC.SDI" "%description%" >nul
    )
)
rem Status 1 leaves an empty report behind; any other report names
rem suspects, even when the scan could not be finished.
if "%whole%"=="no" >&2 echo UPCHECK: "%upload%" failed its test whole
if "%status%"=="1" (
    >&2 echo UPCHECK: can't open the list "%list%"
    set verdict=2
) else if exist "%work%\Message.dat" (
    type "%work%\Message.dat"
    set verdict=1
) else if not "%status%%whole%"=="0yes" (
    >&2 echo UPCHECK: "%upload%" could not be checked whole
    set verdict=2
) else (
    set verdict=0
)
rd /s /q "%work%"
exit /b %verdict%

:usage
>&2 echo usage: UPCHECK UPLOAD LIST [DESCRIPTION]
exit /b 2

:nowork
>&2 echo UPCHECK: can't make a fresh work folder "%work%"
exit /b 2

