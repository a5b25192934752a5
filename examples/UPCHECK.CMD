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
rem accepted: unpack those first. Scans UPLOAD against the suspect names in LIST
rem and exits 0 to accept the upload, 1 to reject it (suspect files; the
rem report goes to standard output) or 2 when it could not be checked,
rem as upload-check.sh does; gavrel's reasons go to standard error with
rem either. The upload's FILE_ID.DIZ (else its DESC.SDI) is copied to
rem DESCRIPTION. The GAVREL variable names the program to run (default:
rem gavrel.exe beside this file, else on the PATH).
setlocal EnableExtensions
if "%~2"=="" (
    echo usage: UPCHECK UPLOAD LIST [DESCRIPTION] 1>&2
    exit /b 2
)
set "scanner=%GAVREL%"
if not defined scanner if exist "%~dp0gavrel.exe" set "scanner=%~dp0gavrel.exe"
if not defined scanner set "scanner=gavrel.exe"
rem A fresh work folder: no report of an earlier run can be taken for this
rem one's. The time makes the name too: Wine gives every run the same RANDOM.
set "stamp=%TIME::=%"
set "stamp=%stamp:.=%"
set "stamp=%stamp:,=%"
set "stamp=%stamp: =0%"
set "work=%TEMP%\upcheck-%stamp%-%RANDOM%%RANDOM%"
if exist "%work%" goto nowork
mkdir "%work%" 2>nul
if not exist "%work%\" goto nowork
"%scanner%" "%~1" "%~2" "%work%" >nul
rem A program that never ran leaves 9009 or the like: never an accept.
set status=%errorlevel%
if not "%~3"=="" (
    if exist "%work%\FILE_ID.DIZ" (
        copy /y "%work%\FILE_ID.DIZ" "%~3" >nul
    ) else if exist "%work%\DESC.SDI" (
        copy /y "%work%\DESC.SDI" "%~3" >nul
    )
)
rem Status 1 leaves an empty report behind; any other report names
rem suspects, even when the scan could not be finished.
if "%status%"=="1" (
    echo UPCHECK: can't open the list %~2 1>&2
    set verdict=2
) else if exist "%work%\Message.dat" (
    type "%work%\Message.dat"
    set verdict=1
) else if not "%status%"=="0" (
    echo UPCHECK: %~1 could not be checked whole 1>&2
    set verdict=2
) else (
    set verdict=0
)
rd /s /q "%work%"
exit /b %verdict%

:nowork
echo UPCHECK: can't make a fresh work folder %work% 1>&2
exit /b 2
