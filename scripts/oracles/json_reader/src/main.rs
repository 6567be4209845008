// Oracle for the JSON reader and writer: reads one request per line (each line a JSON
// string holding the request text) and prints, per line, a JSON string with either
// "ok " and serde_json's compact text of the parsed value, or "error " and its error text.
use std::io::{self, BufRead, Write};

fn main() {
    let stdin = io::stdin();
    let mut out = io::stdout();
    for line in stdin.lock().lines() {
        let line = line.unwrap();
        let request: String = serde_json::from_str(&line).unwrap();
        let answer = match serde_json::from_str::<serde_json::Value>(&request) {
            Ok(v) => format!("ok {}", serde_json::to_string(&v).unwrap()),
            Err(e) => format!("error {}", e),
        };
        writeln!(out, "{}", serde_json::to_string(&answer).unwrap()).unwrap();
    }
}
