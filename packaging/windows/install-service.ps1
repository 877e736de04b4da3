# Installs sealwick as a Windows service that starts with Windows and runs
# with nobody logged on. Run it from the unpacked zip's folder in a PowerShell
# window opened with "Run as administrator":
#
#   powershell -ExecutionPolicy Bypass -File .\install-service.ps1
#
# sealwick.exe is copied to C:\Program Files\sealwick; the working folder,
# with tasks.txt, the input and output folders and the event log
# sealwick.log, is C:\ProgramData\sealwick. The service runs as its own
# virtual account, NT SERVICE\sealwick, which may write only there unless
# given other folders, and is restarted a minute after it fails.
#Requires -RunAsAdministrator
param(
  [string]$Name = 'sealwick',
  [string]$DataFolder = (Join-Path $env:ProgramData 'sealwick')
)
$ErrorActionPreference = 'Stop'

$programFolder = Join-Path $env:ProgramFiles 'sealwick'
$exe = Join-Path $programFolder 'sealwick.exe'

if (Get-Service -Name $Name -ErrorAction SilentlyContinue) {
  throw "A service named $Name is installed already; run uninstall-service.ps1 first."
}

New-Item -ItemType Directory -Force -Path $programFolder, $DataFolder | Out-Null
Copy-Item -Force -Path (Join-Path $PSScriptRoot 'sealwick.exe') -Destination $exe
# An earlier installation's task list stays as it was.
if (-not (Test-Path -LiteralPath (Join-Path $DataFolder 'tasks.txt'))) {
  Copy-Item -Path (Join-Path $PSScriptRoot 'tasks.txt') -Destination $DataFolder
}

# The working folder is the argument of the service's command line.
New-Service -Name $Name -DisplayName 'sealwick watermarking' `
  -Description 'Stamps new PDF files and pictures in the folders listed in tasks.txt.' `
  -StartupType Automatic -BinaryPathName "`"$exe`" `"$DataFolder`"" | Out-Null

# A virtual account needs no password and holds no rights beyond those given here.
$account = "NT SERVICE\$Name"
& sc.exe config $Name obj= $account | Out-Null
if ($LASTEXITCODE -ne 0) { throw "sc.exe config failed ($LASTEXITCODE)" }
# Restarted one minute after each failure; the count starts again after a day.
& sc.exe failure $Name reset= 86400 actions= restart/60000/restart/60000/restart/60000 | Out-Null
if ($LASTEXITCODE -ne 0) { throw "sc.exe failure failed ($LASTEXITCODE)" }
& icacls.exe $DataFolder /grant "${account}:(OI)(CI)M" | Out-Null
if ($LASTEXITCODE -ne 0) { throw "icacls failed ($LASTEXITCODE)" }

# The Application event log's source "sealwick", where the service reports
# its start, its stop, a task that cannot run and a failure of the whole
# program; the message those entries show is in sealwick.exe.
$eventSource = 'HKLM:\SYSTEM\CurrentControlSet\Services\EventLog\Application\sealwick'
New-Item -Force -Path $eventSource | Out-Null
New-ItemProperty -Force -Path $eventSource -Name EventMessageFile -PropertyType ExpandString -Value $exe | Out-Null
New-ItemProperty -Force -Path $eventSource -Name TypesSupported -PropertyType DWord -Value 7 | Out-Null

Start-Service -Name $Name
Write-Host "sealwick runs as the service $Name in $DataFolder."
Write-Host "Edit $(Join-Path $DataFolder 'tasks.txt') to choose the folders it watches;"
Write-Host "its events go to $(Join-Path $DataFolder 'sealwick.log'), its start, stop and"
Write-Host "problems also to the Application event log (source sealwick)."
Write-Host "To let it watch another folder: icacls 'D:\Scans' /grant '${account}:(OI)(CI)M'"
