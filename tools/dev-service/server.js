require("http").createServer((q,s)=>{s.end("ok")}).listen(+process.argv[3]||8787,"127.0.0.1")
