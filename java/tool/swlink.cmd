@echo off
rem swlink: runs the swlink tool (com.vorn.swlink.Swlink) on swlink64.dll,
rem with the jars and the library found beside this file.
rem
rem The library writes its diagnostic lines to the process's stdout and
rem libcurl's trace to its stderr. cmd can hand a program no streams but
rem those three, so the JVM's stdout and stderr go to files of this run
rem beside the log, the tool writes the user's output to two more files of
rem the run, and this script shows them when the JVM ends.
rem
rem Arguments go to the tool as given (%*): quote one that holds & | < > ^,
rem as for any .cmd program.
setlocal EnableExtensions DisableDelayedExpansion
set "swl_here=%~dp0"

rem Java: JAVA_HOME when it is set, else java.exe on PATH. A JAVA_HOME
rem without bin\java.exe is an error rather than a reason to run another Java.
set "swl_java="
if not defined JAVA_HOME goto java_on_path
set "swl_java_home=%JAVA_HOME:"=%"
if exist "%swl_java_home%\bin\java.exe" set "swl_java=%swl_java_home%\bin\java.exe"
if defined swl_java goto java_found
setlocal EnableDelayedExpansion
echo swlink: JAVA_HOME is "!swl_java_home!", which has no bin\java.exe; set it to a Java installation's folder 1>&2
exit /b 9009
:java_on_path
for %%J in (java.exe) do set "swl_java=%%~$PATH:J"
if defined swl_java goto java_found
echo swlink: no Java: java.exe is not on PATH; set JAVA_HOME to a Java installation's folder 1>&2
exit /b 9009
:java_found

call :sweep_pacing %*
if defined swl_sweep_wait set "SWLINK64_SWEEP_WAIT_MS=%swl_sweep_wait%"
if defined swl_sweep_tries set "SWLINK64_SWEEP_TRIES=%swl_sweep_tries%"
set "swl_sweep_wait=" & set "swl_sweep_tries="

rem The log: SWLINK_LOG, else %LOCALAPPDATA%\swlink\swlink.log. Its folder
rem must be a real folder (not a link or junction); the default lies in the
rem user's profile, which only the user, SYSTEM and Administrators may write.
set "swl_log="
if not defined SWLINK_LOG goto log_default
for %%L in ("%SWLINK_LOG%") do set "swl_log=%%~fL"
for %%L in ("%SWLINK_LOG%") do set "swl_dir=%%~dpL"
call :real_folder
if not defined swl_real goto log_refused
call :is_link "%swl_log%"
if defined swl_link goto log_refused
goto log_ready
:log_refused
setlocal EnableDelayedExpansion
echo swlink: SWLINK_LOG=!SWLINK_LOG! is not in a real folder (or is a link); using the default 1>&2
endlocal
set "swl_log="
:log_default
set "swl_dir=%LOCALAPPDATA%"
if not defined swl_dir set "swl_dir=%USERPROFILE%\AppData\Local"
if not defined USERPROFILE if not defined LOCALAPPDATA set "swl_dir=%TEMP%"
set "swl_dir=%swl_dir%\swlink"
call :real_folder
if not defined swl_real goto no_log
set "swl_log=%swl_dir%\swlink.log"
call :is_link "%swl_log%"
if defined swl_link goto no_log
goto log_ready
:no_log
setlocal EnableDelayedExpansion
echo swlink: no real folder for the log at "!swl_dir!"; set SWLINK_LOG to a file in one 1>&2
exit /b 6
:log_ready
type nul 1>>"%swl_log%"
rem One old generation is kept; the log never grows past about 16 MiB.
set "swl_size="
for %%L in ("%swl_log%") do set "swl_size=%%~zL"
if not defined swl_size set "swl_size=0"
if %swl_size% GTR 8388608 move /y "%swl_log%" "%swl_log%.1" 1>nul 2>nul
type nul 1>>"%swl_log%"

rem The tool's output files of runs that ended before showing them (the
rem batch job was stopped); then the library's lines of runs that were killed
rem before the tool could append them. A run's lines file is open for as long
rem as its JVM runs, and an open file cannot be renamed: the rename claims it.
rem (From inside the folder: Wine's cmd expands no wildcard in quotes.)
set "swl_claim=%RANDOM%%RANDOM%"
pushd "%swl_dir%"
for %%F in (swlink-run-*.out swlink-run-*.err) do if not exist "%%~dpnF.lines" del "%%~fF" 2>nul
for %%F in (swlink-run-*.lines) do call :collect "%%~dpnF"
popd

:pick_run
set "swl_run=%swl_dir%\swlink-run-%RANDOM%%RANDOM%"
if exist "%swl_run%.*" goto pick_run
echo === %DATE% %TIME% swlink run %swl_run:*swlink-run-=% 1>>"%swl_log%"

"%swl_java%" -XX:+UseSerialGC -XX:TieredStopAtLevel=1 "-Dswlink.library=%swl_here%swlink64.dll" -cp "%swl_here%swlink-tool.jar;%swl_here%swlink64.jar;%swl_here%picocli.jar" -Dswlink.tty=0 -Dswlink.tty_err=0 "-Dswlink.out=%swl_run%.out" "-Dswlink.err=%swl_run%.err" "-Dswlink.log=%swl_log%" "-Dswlink.lines=%swl_run%.lines" "-Dswlink.trace=%swl_run%.trace" com.vorn.swlink.Swlink %* 1>>"%swl_run%.lines" 2>>"%swl_run%.trace"
set "swl_status=%ERRORLEVEL%"
if exist "%swl_run%.out" type "%swl_run%.out"
if exist "%swl_run%.err" type "%swl_run%.err" 1>&2
del "%swl_run%.out" 2>nul
del "%swl_run%.err" 2>nul
call :collect "%swl_run%"
exit /b %swl_status%


rem real_folder: real is set when %swl_dir% (made when missing, its trailing \
rem dropped) is a folder and not a link or junction.
:real_folder
set "swl_real="
if "%swl_dir:~-1%"=="\" set "swl_dir=%swl_dir:~0,-1%"
if not exist "%swl_dir%\" mkdir "%swl_dir%" 2>nul
if not exist "%swl_dir%\" exit /b 0
set "swl_attr="
for %%D in ("%swl_dir%") do set "swl_attr=%%~aD"
if not "%swl_attr:~0,1%"=="d" exit /b 0
call :is_link "%swl_dir%"
if not defined swl_link set "swl_real=1"
exit /b 0

rem is_link PATH: link is set when PATH is a link or junction (a reparse point).
:is_link
set "swl_link="
set "swl_attr="
if exist "%~1" for %%D in ("%~1") do set "swl_attr=%%~aD"
if not defined swl_attr exit /b 0
if not "%swl_attr:l=%"=="%swl_attr%" set "swl_link=1"
exit /b 0

rem collect RUN: the run's library lines and libcurl's trace appended to
rem the log, unless the tool already did (RUN.lines.merged), and removed; nothing
rem while the run's JVM still holds them.
:collect
ren "%~1.lines" "%~nx1.lines.%swl_claim%" 2>nul
if not exist "%~1.lines.%swl_claim%" exit /b 0
if exist "%~1.lines.merged" goto collected
type "%~1.lines.%swl_claim%" 1>>"%swl_log%"
set "swl_size=0"
if exist "%~1.trace" for %%T in ("%~1.trace") do set "swl_size=%%~zT"
if not "%swl_size%"=="0" echo --- libcurl trace 1>>"%swl_log%"
if not "%swl_size%"=="0" type "%~1.trace" 1>>"%swl_log%"
:collected
del "%~1.lines.%swl_claim%" 2>nul
del "%~1.trace" 2>nul
del "%~1.lines.merged" 2>nul
exit /b 0

rem sweep_pacing ARGS: sweep --timeout MS / --retries N are fping's -t and
rem -r. The library reads its pacing from the environment at each sweep's
rem start and a JVM cannot set its own, so they are handed over here as
rem swl_sweep_wait (the wait as given) and swl_sweep_tries (N + 1). The tool checks
rem the ranges and that the two agree. The top-level options before the
rem command take no value. cmd splits an argument at = (--timeout=500).
rem Plain %% expansion only: cmd's delayed one has no substrings under Wine.
:sweep_pacing
set "swl_command=" & set "swl_prev=" & set "swl_sweep_wait=" & set "swl_sweep_tries="
:pacing_next
if [%1]==[] exit /b 0
set "swl_arg=%~1"
shift
set "swl_val="
set "swl_into="
if not defined swl_arg goto pacing_prev
if "%swl_arg%"=="--" exit /b 0
if defined swl_command goto pacing_value
if "%swl_arg:~0,1%"=="-" goto pacing_next
if not "%swl_arg%"=="sweep" exit /b 0
set "swl_command=sweep"
goto pacing_next
:pacing_value
if "%swl_prev%"=="-t" set "swl_into=wait"
if "%swl_prev%"=="--timeout" set "swl_into=wait"
if "%swl_prev%"=="-r" set "swl_into=tries"
if "%swl_prev%"=="--retries" set "swl_into=tries"
if defined swl_into set "swl_val=%swl_arg%"
if "%swl_arg:~0,2%"=="-t" set "swl_into=wait"
if "%swl_arg:~0,2%"=="-t" set "swl_val=%swl_arg:~2%"
if "%swl_arg:~0,3%"=="-t=" set "swl_val=%swl_arg:~3%"
if "%swl_arg:~0,10%"=="--timeout=" set "swl_into=wait"
if "%swl_arg:~0,10%"=="--timeout=" set "swl_val=%swl_arg:~10%"
if "%swl_arg:~0,2%"=="-r" set "swl_into=tries"
if "%swl_arg:~0,2%"=="-r" set "swl_val=%swl_arg:~2%"
if "%swl_arg:~0,3%"=="-r=" set "swl_val=%swl_arg:~3%"
if "%swl_arg:~0,10%"=="--retries=" set "swl_into=tries"
if "%swl_arg:~0,10%"=="--retries=" set "swl_val=%swl_arg:~10%"
if defined swl_val call :pacing_number
:pacing_prev
set "swl_prev=%swl_arg%"
goto pacing_next

rem pacing_number: swl_val, when it is 1 to 6 decimal digits, into swl_sweep_wait
rem or swl_sweep_tries (+1). Leading zeros go first: set /a reads them as octal.
:pacing_number
set "swl_rest=%swl_val%"
if defined swl_rest set "swl_rest=%swl_rest:0=%"
if defined swl_rest set "swl_rest=%swl_rest:1=%"
if defined swl_rest set "swl_rest=%swl_rest:2=%"
if defined swl_rest set "swl_rest=%swl_rest:3=%"
if defined swl_rest set "swl_rest=%swl_rest:4=%"
if defined swl_rest set "swl_rest=%swl_rest:5=%"
if defined swl_rest set "swl_rest=%swl_rest:6=%"
if defined swl_rest set "swl_rest=%swl_rest:7=%"
if defined swl_rest set "swl_rest=%swl_rest:8=%"
if defined swl_rest set "swl_rest=%swl_rest:9=%"
if defined swl_rest exit /b 0
if not "%swl_val:~0,6%"=="%swl_val%" exit /b 0
:pacing_zeros
if not "%swl_val:~0,1%"=="0" goto pacing_store
if "%swl_val%"=="0" goto pacing_store
set "swl_val=%swl_val:~1%"
goto pacing_zeros
:pacing_store
if "%swl_into%"=="wait" set "swl_sweep_wait=%swl_val%"
if "%swl_into%"=="tries" set /a "swl_sweep_tries=%swl_val%+1"
exit /b 0
