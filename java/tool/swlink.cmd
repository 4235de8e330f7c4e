@echo off
rem swlink: runs the swlink tool (com.vorn.swlink.Swlink) on swlink64.dll,
rem with the jars and the library found beside this file. JAVA_HOME, when
rem set, names the Java to use; otherwise java is looked for on PATH.
setlocal
set "here=%~dp0"
set "java=java"
if defined JAVA_HOME if exist "%JAVA_HOME%\bin\java.exe" set "java=%JAVA_HOME%\bin\java.exe"
set "logdir=%LOCALAPPDATA%\swlink"
if not defined LOCALAPPDATA set "logdir=%TEMP%\swlink"
if not exist "%logdir%" mkdir "%logdir%"
"%java%" -XX:+UseSerialGC -XX:TieredStopAtLevel=1 "-Dswlink.library=%here%swlink64.dll" "-Dswlink.log=%logdir%\swlink.log" -cp "%here%swlink-tool.jar;%here%swlink64.jar;%here%picocli.jar" com.vorn.swlink.Swlink %*
exit /b %ERRORLEVEL%
